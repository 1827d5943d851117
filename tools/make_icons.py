#!/usr/bin/env python3
"""Draws Vexalo's built-in pictures and writes them as RGBA PNG files into res/.

Standard library only. Every picture is described by geometry below and
rendered with supersampling, so edges are smooth at the small sizes of the
view strips. The output is deterministic: running the script twice gives
byte-identical files.

    python3 tools/make_icons.py            # writes res/*.png
    python3 tools/make_icons.py --sheet F  # also writes an enlarged contact sheet
"""
import math
import os
import struct
import sys
import zlib

RES_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res"))

# Palette. Strokes are a dark grey that reads on both light and dark themes.
DARK = (60, 60, 60)
MID = (130, 130, 130)
LIGHT = (205, 205, 205)
WHITE = (255, 255, 255)
BLUE = (45, 115, 210)
LIGHT_BLUE = (150, 195, 240)
RED = (215, 45, 45)
GREEN = (50, 165, 70)
ORANGE = (245, 150, 20)
YELLOW = (255, 215, 90)


# --- PNG output ----------------------------------------------------------------

def write_png(path, width, height, pixels):
    """pixels: list of rows, each a list of (r, g, b, a) tuples of 0..255."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter type None
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + \
        chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# --- shapes: a bounding box and an inside test in pixel coordinates ------------
# Coordinates are continuous: pixel (i, j) covers [i, i+1) x [j, j+1).

class Shape:
    def __init__(self, bbox, inside):
        self.bbox = bbox  # (x0, y0, x1, y1)
        self.inside = inside

    def __or__(self, other):
        a, b = self.inside, other.inside
        box = (min(self.bbox[0], other.bbox[0]), min(self.bbox[1], other.bbox[1]),
               max(self.bbox[2], other.bbox[2]), max(self.bbox[3], other.bbox[3]))
        return Shape(box, lambda x, y: a(x, y) or b(x, y))

    def __sub__(self, other):
        a, b = self.inside, other.inside
        return Shape(self.bbox, lambda x, y: a(x, y) and not b(x, y))

    def __and__(self, other):
        a, b = self.inside, other.inside
        box = (max(self.bbox[0], other.bbox[0]), max(self.bbox[1], other.bbox[1]),
               min(self.bbox[2], other.bbox[2]), min(self.bbox[3], other.bbox[3]))
        return Shape(box, lambda x, y: a(x, y) and b(x, y))


def union(shapes):
    result = shapes[0]
    for s in shapes[1:]:
        result = result | s
    return result


def polygon(points):
    pts = list(points)
    n = len(pts)
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]

    def inside(x, y):
        hit = False
        j = n - 1
        for i in range(n):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y):
                if x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    hit = not hit
            j = i
        return hit
    return Shape((min(xs), min(ys), max(xs), max(ys)), inside)


def rect(x0, y0, x1, y1):
    return Shape((x0, y0, x1, y1), lambda x, y: x0 <= x < x1 and y0 <= y < y1)


def round_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return Shape((x0, y0, x1, y1), inside)


def rect_outline(x0, y0, x1, y1, w, r=0.0):
    outer = round_rect(x0, y0, x1, y1, r) if r > 0 else rect(x0, y0, x1, y1)
    ri = max(r - w, 0.0)
    inner = round_rect(x0 + w, y0 + w, x1 - w, y1 - w, ri) if ri > 0 else \
        rect(x0 + w, y0 + w, x1 - w, y1 - w)
    return outer - inner


def ellipse(cx, cy, rx, ry=None):
    ry = rx if ry is None else ry
    return Shape((cx - rx, cy - ry, cx + rx, cy + ry),
                 lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0)


def circle(cx, cy, r):
    return ellipse(cx, cy, r, r)


def ring(cx, cy, r, w):
    return ellipse_ring(cx, cy, r, r, w)


def ellipse_ring(cx, cy, rx, ry, w):
    """A band of width w centred on the ellipse (first-order distance)."""
    h = w / 2.0

    def inside(x, y):
        dx, dy = x - cx, y - cy
        f = math.sqrt((dx / rx) ** 2 + (dy / ry) ** 2)
        if f == 0.0:
            return min(rx, ry) <= h
        grad = math.sqrt((dx / (rx * rx)) ** 2 + (dy / (ry * ry)) ** 2) / f
        return abs(f - 1.0) / grad <= h
    return Shape((cx - rx - h, cy - ry - h, cx + rx + h, cy + ry + h), inside)


def _seg_dist2(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
    ex, ey = ax + t * dx - x, ay + t * dy - y
    return ex * ex + ey * ey


def stroke(points, w, closed=False):
    """A polyline of width w with round joins and caps."""
    pts = list(points)
    segs = list(zip(pts, pts[1:]))
    if closed:
        segs.append((pts[-1], pts[0]))
    h = w / 2.0
    h2 = h * h
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]

    def inside(x, y):
        for (ax, ay), (bx, by) in segs:
            if _seg_dist2(x, y, ax, ay, bx, by) <= h2:
                return True
        return False
    return Shape((min(xs) - h, min(ys) - h, max(xs) + h, max(ys) + h), inside)


def arc(cx, cy, r, w, a0, a1, caps=True):
    """Arc band from angle a0 to a1 (degrees, counter-clockwise on screen)."""
    h = w / 2.0
    span = a1 - a0
    p0 = arc_point(cx, cy, r, a0)
    p1 = arc_point(cx, cy, r, a1)

    def inside(x, y):
        dx, dy = x - cx, cy - y
        d = math.hypot(dx, dy)
        if abs(d - r) <= h:
            a = math.degrees(math.atan2(dy, dx))
            if (a - a0) % 360.0 <= span:
                return True
        if caps:
            return (x - p0[0]) ** 2 + (y - p0[1]) ** 2 <= h * h or \
                (x - p1[0]) ** 2 + (y - p1[1]) ** 2 <= h * h
        return False
    return Shape((cx - r - h, cy - r - h, cx + r + h, cy + r + h), inside)


def arc_point(cx, cy, r, a):
    return (cx + r * math.cos(math.radians(a)), cy - r * math.sin(math.radians(a)))


def arrow_head(tip, direction, length, width):
    dx, dy = direction
    n = math.hypot(dx, dy)
    dx, dy = dx / n, dy / n
    bx, by = tip[0] - dx * length, tip[1] - dy * length
    px, py = -dy * width / 2.0, dx * width / 2.0
    return polygon([tip, (bx + px, by + py), (bx - px, by - py)])


def arc_arrow(cx, cy, r, w, a0, a1, head_len, head_w):
    """Counter-clockwise arc from a0 to a1 with a head at a1."""
    # Shorten the band so the head's tip lands on a1.
    back = math.degrees(head_len * 0.6 / r)
    band = arc(cx, cy, r, w, a0, a1 - back)
    tip = arc_point(cx, cy, r, a1)
    base = arc_point(cx, cy, r, a1 - math.degrees(head_len / r))
    direction = (tip[0] - base[0], tip[1] - base[1])
    return band | arrow_head(tip, direction, head_len, head_w)


# --- canvas with supersampled coverage --------------------------------------

class Canvas:
    def __init__(self, width, height, ss=6):
        self.w, self.h, self.ss = width, height, ss
        # premultiplied r, g, b, a in 0..1
        self.px = [[[0.0, 0.0, 0.0, 0.0] for _ in range(width)] for _ in range(height)]
        self.offsets = [(i + 0.5) / ss for i in range(ss)]

    def fill_all(self, color_at):
        """Opaque background; color_at(x, y) gives (r, g, b) for a pixel centre."""
        for j in range(self.h):
            for i in range(self.w):
                r, g, b = color_at(i + 0.5, j + 0.5)[:3]
                self.px[j][i] = [r / 255.0, g / 255.0, b / 255.0, 1.0]

    def draw(self, shape, color, alpha=1.0):
        """color: (r, g, b[, a]) or a function (x, y) -> (r, g, b[, a])."""
        x0, y0, x1, y1 = shape.bbox
        i0, j0 = max(0, int(math.floor(x0))), max(0, int(math.floor(y0)))
        i1, j1 = min(self.w, int(math.ceil(x1))), min(self.h, int(math.ceil(y1)))
        inside = shape.inside
        offs = self.offsets
        total = float(self.ss * self.ss)
        for j in range(j0, j1):
            for i in range(i0, i1):
                n = 0
                for oy in offs:
                    y = j + oy
                    for ox in offs:
                        if inside(i + ox, y):
                            n += 1
                if n == 0:
                    continue
                c = color(i + 0.5, j + 0.5) if callable(color) else color
                ca = c[3] / 255.0 if len(c) > 3 else 1.0
                a = n / total * alpha * ca
                p = self.px[j][i]
                k = 1.0 - a
                p[0] = c[0] / 255.0 * a + p[0] * k
                p[1] = c[1] / 255.0 * a + p[1] * k
                p[2] = c[2] / 255.0 * a + p[2] * k
                p[3] = a + p[3] * k

    def render(self, bbox, sample):
        """Composites a sampled picture: sample(x, y) gives premultiplied
        (r, g, b, a) in 0..1 at a point; ss x ss samples per pixel."""
        x0, y0, x1, y1 = bbox
        i0, j0 = max(0, int(math.floor(x0))), max(0, int(math.floor(y0)))
        i1, j1 = min(self.w, int(math.ceil(x1))), min(self.h, int(math.ceil(y1)))
        offs = self.offsets
        total = float(self.ss * self.ss)
        for j in range(j0, j1):
            for i in range(i0, i1):
                acc = [0.0, 0.0, 0.0, 0.0]
                for oy in offs:
                    for ox in offs:
                        r, g, b, a = sample(i + ox, j + oy)
                        acc[0] += r
                        acc[1] += g
                        acc[2] += b
                        acc[3] += a
                a = acc[3] / total
                if a <= 0.0:
                    continue
                p = self.px[j][i]
                k = 1.0 - a
                for n in range(3):
                    p[n] = acc[n] / total + p[n] * k
                p[3] = a + p[3] * k

    def halo(self, colour=WHITE, strength=0.35):
        """Puts a faint light rim behind the drawing, so dark strokes stay
        visible on a dark theme; on a light ground the rim does not show."""
        alpha = [[p[3] for p in row] for row in self.px]
        for j in range(self.h):
            for i in range(self.w):
                m = 0.0
                for dj in (-1, 0, 1):
                    for di in (-1, 0, 1):
                        jj, ii = j + dj, i + di
                        if 0 <= jj < self.h and 0 <= ii < self.w:
                            wgt = 0.4 if di and dj else 1.0
                            m = max(m, alpha[jj][ii] * wgt)
                ha = strength * m
                p = self.px[j][i]
                k = 1.0 - p[3]
                for n in range(3):
                    p[n] += colour[n] / 255.0 * ha * k
                p[3] += ha * k

    def pixels(self):
        rows = []
        for row in self.px:
            out = []
            for r, g, b, a in row:
                A = int(round(a * 255))
                if A == 0:
                    out.append((0, 0, 0, 0))
                    continue
                out.append((_c8(r / a), _c8(g / a), _c8(b / a), A))
            rows.append(out)
        return rows


def _c8(v):
    return max(0, min(255, int(round(v * 255))))


def mix(c0, c1, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(c0, c1))


# Strip pictures drawn in 3D share one viewpoint.
ICON_AZ, ICON_EL = 36.0, 24.0


# --- small 3D helpers: orthographic camera, ray-traced quads and ellipsoids ---

def v_add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def v_sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def v_mul(a, k):
    return (a[0] * k, a[1] * k, a[2] * k)


def v_dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def v_cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def v_unit(a):
    n = math.sqrt(v_dot(a, a))
    return (a[0] / n, a[1] / n, a[2] / n)


class Camera:
    """Orthographic view from azimuth az and elevation el (degrees), z up.
    The world origin lands on the picture point (cx, cy); scale is pixels
    per world unit."""

    def __init__(self, az, el, cx, cy, scale):
        a, e = math.radians(az), math.radians(el)
        eye = (math.cos(e) * math.cos(a), math.cos(e) * math.sin(a), math.sin(e))
        self.w = v_mul(eye, -1.0)  # viewing direction, away from the viewer
        self.u = v_unit(v_cross(self.w, (0.0, 0.0, 1.0)))  # screen right
        self.v = v_cross(self.u, self.w)  # screen up
        self.cx, self.cy, self.scale = cx, cy, scale

    def project(self, p):
        return (self.cx + self.scale * v_dot(p, self.u), self.cy - self.scale * v_dot(p, self.v))

    def depth(self, p):
        return v_dot(p, self.w)

    def ray(self, x, y):
        o = v_add(v_mul(self.u, (x - self.cx) / self.scale), v_mul(self.v, (self.cy - y) / self.scale))
        return v_sub(o, v_mul(self.w, 100.0)), self.w


def fitted_camera(az, el, points, box):
    """A camera that shows the points as large as fits into box, centred."""
    cam = Camera(az, el, 0.0, 0.0, 1.0)
    xs = [v_dot(p, cam.u) for p in points]
    ys = [-v_dot(p, cam.v) for p in points]
    x0, y0, x1, y1 = box
    scale = min((x1 - x0) / (max(xs) - min(xs)), (y1 - y0) / (max(ys) - min(ys)))
    cx = (x0 + x1) / 2.0 - scale * (max(xs) + min(xs)) / 2.0
    cy = (y0 + y1) / 2.0 - scale * (max(ys) + min(ys)) / 2.0
    return Camera(az, el, cx, cy, scale)


def cube_camera(box=(1.5, 1.0, 23.5, 19.0)):
    return fitted_camera(ICON_AZ, ICON_EL, cube_edges(1.0)[0], box)


class Quad:
    """A flat rectangle: centre, unit axes a and b, half sizes; colour(s, t, p)
    gives (r, g, b, a) of 0..255 at in-plane coordinates (s, t) or None."""

    def __init__(self, centre, a, b, ha, hb, colour):
        self.c, self.a, self.b, self.ha, self.hb = centre, a, b, ha, hb
        self.n = v_cross(a, b)
        self.colour = colour

    def hits(self, o, d):
        den = v_dot(self.n, d)
        if abs(den) < 1e-9:
            return []
        t = v_dot(self.n, v_sub(self.c, o)) / den
        p = v_add(o, v_mul(d, t))
        q = v_sub(p, self.c)
        s, r = v_dot(q, self.a), v_dot(q, self.b)
        if abs(s) > self.ha or abs(r) > self.hb:
            return []
        col = self.colour(s, r, p)
        return [(t, col)] if col else []

    def corners(self):
        return [v_add(self.c, v_add(v_mul(self.a, sa * self.ha), v_mul(self.b, sb * self.hb)))
                for sa, sb in ((1, 1), (1, -1), (-1, -1), (-1, 1))]


class Ellipsoid:
    """A glassy shell, more opaque where it is seen edge-on."""

    def __init__(self, radii, colour, base_alpha, rim_alpha):
        self.r, self.colour = radii, colour
        self.base, self.rim = base_alpha, rim_alpha

    def hits(self, o, d):
        rx, ry, rz = self.r
        oo = (o[0] / rx, o[1] / ry, o[2] / rz)
        dd = (d[0] / rx, d[1] / ry, d[2] / rz)
        A, B, C = v_dot(dd, dd), 2.0 * v_dot(oo, dd), v_dot(oo, oo) - 1.0
        disc = B * B - 4 * A * C
        if disc <= 0:
            return []
        out = []
        for t in ((-B - math.sqrt(disc)) / (2 * A), (-B + math.sqrt(disc)) / (2 * A)):
            p = v_add(o, v_mul(d, t))
            n = v_unit((p[0] / (rx * rx), p[1] / (ry * ry), p[2] / (rz * rz)))
            edge = 1.0 - abs(v_dot(n, d))
            a = self.base + self.rim * edge ** 2
            out.append((t, self.colour + (int(round(255 * min(a, 1.0))),)))
        return out


def trace(objects, o, d):
    """Front-to-back compositing of every hit along the ray; premultiplied result."""
    hits = []
    for obj in objects:
        hits.extend(obj.hits(o, d))
    hits.sort(key=lambda h: h[0])
    r = g = b = a = 0.0
    for _, (cr, cg, cb, ca) in hits:
        k = (1.0 - a) * ca / 255.0
        r += k * cr / 255.0
        g += k * cg / 255.0
        b += k * cb / 255.0
        a += k
        if a > 0.999:
            break
    return (r, g, b, a)


def render_scene(canvas, cam, objects, bbox=None):
    def sample(x, y):
        o, d = cam.ray(x, y)
        return trace(objects, o, d)
    canvas.render(bbox or (0, 0, canvas.w, canvas.h), sample)


def cube_edges(h):
    corners = [(sx * h, sy * h, sz * h) for sx in (-1, 1) for sy in (-1, 1) for sz in (-1, 1)]
    edges = [(p, q) for i, p in enumerate(corners) for q in corners[i + 1:]
             if sum(1 for k in range(3) if p[k] != q[k]) == 1]
    return corners, edges


def draw_wire_cube(c, cam, h, back_colour, front_colour, back_w, front_w, part="both"):
    """Edges meeting at the corner farthest from the viewer are the hidden ones."""
    corners, edges = cube_edges(h)
    far = max(corners, key=cam.depth)
    back = [e for e in edges if far in e]
    front = [e for e in edges if far not in e]
    if part in ("both", "back") and back_colour:
        c.draw(union([stroke([cam.project(p), cam.project(q)], back_w) for p, q in back]), back_colour)
    if part in ("both", "front"):
        c.draw(union([stroke([cam.project(p), cam.project(q)], front_w) for p, q in front]), front_colour)


def plane_colour(rgb, alpha, edge_rgb, edge, ha, hb):
    """Uniform translucent fill with an opaque rim of width edge."""
    def colour(s, t, p):
        if abs(s) > ha - edge or abs(t) > hb - edge:
            return edge_rgb + (255,)
        return rgb + (alpha,)
    return colour


def orthogonal_quads(h, edge, alpha, inner=None):
    """The axial, coronal and sagittal planes through the origin, half size h.
    inner(p) may give the colour of a point inside the object being sliced."""
    X, Y, Z = (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0)
    quads = []
    for a, b, col in ((X, Y, BLUE), (X, Z, GREEN), (Y, Z, RED)):
        plain = plane_colour(col, alpha, mix(col, (0, 0, 0), 0.3), edge, h, h)

        def colour(s, t, p, plain=plain):
            if inner:
                v = inner(p)
                if v:
                    return v
            return plain(s, t, p)
        quads.append(Quad((0.0, 0.0, 0.0), a, b, h, h, colour))
    return quads


# --- memory-level icons: exact pixels, no smoothing --------------------------

MEMORY_OUTLINE = (188, 188, 188, 255)
MEMORY_FILLS = [(0, 255, 0, 255), (255, 186, 0, 255), (255, 0, 0, 255)]


def memory_icon(level):
    w, h = 25, 20
    px = [[(0, 0, 0, 0)] * w for _ in range(h)]
    # Boxes from the bottom up: bottom fills first as the level rises.
    tops = [14, 7, 0]
    for i, top in enumerate(tops):
        for y in range(top, top + 6):
            for x in range(2, 23):
                edge = y in (top, top + 5) or x in (2, 22)
                if edge:
                    px[y][x] = MEMORY_OUTLINE
                elif i < level:
                    px[y][x] = MEMORY_FILLS[i]
    return px


# --- cursor source pictures: exact colours, no smoothing ---------------------
# The cursor builder recolours exact red (255, 0, 0) to the label colour, keeps
# exact white and turns every other visible pixel black, so these pictures use
# only those three colours and hard edges.

CURSOR_COLOURS = {".": (0, 0, 0, 0), "B": (0, 0, 0, 255),
                  "R": (255, 0, 0, 255), "W": (255, 255, 255, 255)}

# Arrow pointer; its tip is the top-left pixel, the cursor's hot spot.
PENCIL_RED = [
    "B...........",
    "BB..........",
    "BRB.........",
    "BRRB........",
    "BRRRB.......",
    "BRRRRB......",
    "BRRRRRB.....",
    "BRRRRRRB....",
    "BRRRRRRRB...",
    "BRRRRRRRRB..",
    "BRRRRRRRRRB.",
    "BRRRRRRBBBBB",
    "BRRRBRRB....",
    "BRRBBRRB....",
    "BRB..BRRB...",
    "BB...BRRB...",
    "B.....BRRB..",
    "......BRRB..",
    ".......BB...",
]


def pencil_red():
    return [[CURSOR_COLOURS[ch] for ch in row] for row in PENCIL_RED]


def flood_red():
    """A tipped bucket: a diamond whose left corner (0, 12) is the hot spot,
    white above its paint level and red below, with a handle at the upper right."""
    w, h = 25, 22
    px = [[CURSOR_COLOURS["."]] * w for _ in range(h)]
    cx, cy, d = 9, 12, 9
    for y in range(h):
        for x in range(w):
            m = abs(x - cx) + abs(y - cy)
            if m == d:
                px[y][x] = CURSOR_COLOURS["B"]
            elif m < d:
                px[y][x] = CURSOR_COLOURS["R" if y >= cy else "W"]
    # Handle: a half circle outside the upper-right edge of the diamond.
    hx, hy, r = 13.5, 7.5, 6.6
    for y in range(h):
        for x in range(w):
            if x - y > cx - cy + d and abs(math.hypot(x - hx, y - hy) - r) < 0.55:
                px[y][x] = CURSOR_COLOURS["B"]
    return px


# --- 25 x 20 strip pictures ---------------------------------------------------

W1 = 1.6  # stroke width of the strip pictures


def icon_max():
    c = Canvas(25, 20)
    # Four arrows from the middle out to the corners.
    for sx, sy in ((1, 1), (-1, 1), (1, -1), (-1, -1)):
        def p(x, y):
            return (12.5 + sx * (x - 12.5), 10 + sy * (y - 10))
        c.draw(stroke([p(4.5, 3.5), p(9.8, 8.2)], W1), DARK)
        c.draw(polygon([p(2.5, 1.5), p(8.5, 1.5), p(2.5, 7.0)]), DARK)
    return c


def icon_min():
    c = Canvas(25, 20)
    # Four arrows from the corners in towards the middle.
    for sx, sy in ((1, 1), (-1, 1), (1, -1), (-1, -1)):
        def p(x, y):
            return (12.5 + sx * (x - 12.5), 10 + sy * (y - 10))
        c.draw(stroke([p(2.8, 1.8), p(8.2, 6.6)], W1), DARK)
        c.draw(polygon([p(10.8, 8.8), p(4.8, 8.8), p(10.8, 3.3)]), DARK)
    return c


def corner_brackets(x0, y0, x1, y1, arm, w):
    parts = []
    for (cx, cy, dx, dy) in ((x0, y0, 1, 1), (x1, y0, -1, 1), (x0, y1, 1, -1), (x1, y1, -1, -1)):
        xa, xb = sorted((cx, cx + dx * arm))
        ya, yb = sorted((cy, cy + dy * w))
        parts.append(rect(xa, ya, xb, yb))
        xa, xb = sorted((cx, cx + dx * w))
        ya, yb = sorted((cy, cy + dy * arm))
        parts.append(rect(xa, ya, xb, yb))
    return union(parts)


def icon_fit():
    c = Canvas(25, 20)
    c.draw(corner_brackets(2, 1, 23, 19, 5, W1), DARK)
    c.draw(rect(6, 5, 19, 15), LIGHT_BLUE)
    c.draw(polygon([(6, 15), (10.5, 9), (13.5, 12.5), (15.5, 10.5), (19, 15)]), BLUE)
    c.draw(circle(15.8, 7.6, 1.4), WHITE)
    c.draw(rect_outline(6, 5, 19, 15, 1.1), DARK)
    return c


def icon_fullscreen():
    c = Canvas(25, 20)
    c.draw(round_rect(2, 1, 23, 15.5, 1.5), DARK)
    c.draw(rect(3.6, 2.6, 21.4, 13.9), LIGHT_BLUE)
    c.draw(rect(10.5, 15, 14.5, 17.5), DARK)
    c.draw(round_rect(7, 17.2, 18, 19, 0.8), DARK)
    # Double arrow across the screen.
    c.draw(stroke([(8.2, 10.6), (16.8, 5.4)], 1.4), BLUE)
    c.draw(arrow_head((18.6, 4.3), (1, -0.6), 4.0, 4.2), BLUE)
    c.draw(arrow_head((6.4, 11.7), (-1, 0.6), 4.0, 4.2), BLUE)
    return c


def icon_center():
    c = Canvas(25, 20)
    c.draw(rect_outline(2.5, 1.5, 22.5, 18.5, 1.3, 1.5), DARK)
    c.draw(circle(12.5, 10, 2.4), RED)
    c.draw(polygon([(12.5, 6.3), (10.3, 3.0), (14.7, 3.0)]), DARK)
    c.draw(polygon([(12.5, 13.7), (10.3, 17.0), (14.7, 17.0)]), DARK)
    c.draw(polygon([(8.6, 10), (4.0, 7.8), (4.0, 12.2)]), DARK)
    c.draw(polygon([(16.4, 10), (21.0, 7.8), (21.0, 12.2)]), DARK)
    return c


def icon_snapshot():
    c = Canvas(25, 20)
    c.draw(round_rect(8, 2.5, 15.5, 6, 1.0), DARK)
    c.draw(round_rect(2, 4.5, 23, 18.5, 2.0), DARK)
    c.draw(circle(12.5, 11.5, 5.2), LIGHT)
    c.draw(circle(12.5, 11.5, 3.6), BLUE)
    c.draw(circle(11.2, 10.2, 1.1), WHITE, 0.85)
    c.draw(round_rect(18, 6.5, 21.3, 8.5, 0.6), YELLOW)
    return c


def icon_rotate():
    c = Canvas(25, 20)
    c.draw(arc_arrow(12.5, 10, 6.8, 2.0, 35, 320, 5.0, 5.6), DARK)
    return c


def icon_save():
    c = Canvas(25, 20)
    body = polygon([(4, 1.5), (18.5, 1.5), (21, 4), (21, 18.5), (4, 18.5)])
    c.draw(body, DARK)
    c.draw(rect(8, 1.5, 16.5, 7), LIGHT)
    c.draw(rect(13.5, 2.5, 15.5, 6), DARK)
    c.draw(rect(6.5, 10, 18.5, 18.5), WHITE)
    c.draw(rect(8, 12.5, 17, 13.3), MID)
    c.draw(rect(8, 15, 17, 15.8), MID)
    return c


def icon_movie():
    c = Canvas(25, 20)
    strip = rect(1.5, 3, 23.5, 17)
    holes = union([rect(x, y, x + 2, y + 1.8)
                   for x in (3, 7, 11, 15, 19) for y in (4.2, 14.0)])
    c.draw(strip - holes, DARK)
    c.draw(rect(3.5, 7.2, 11.5, 12.8), LIGHT_BLUE)
    c.draw(rect(13.5, 7.2, 21.5, 12.8), LIGHT_BLUE)
    return c


def icon_play():
    c = Canvas(25, 20)
    c.draw(polygon([(7.5, 3), (7.5, 17), (19.5, 10)]), DARK)
    return c


def icon_stop():
    c = Canvas(25, 20)
    c.draw(round_rect(7, 4, 18, 15.5, 1.0), DARK)
    return c


def icon_cross():
    c = Canvas(25, 20)
    c.draw(ring(12.5, 10, 5.0, 1.2), DARK)
    c.draw(rect(2, 9.3, 9.5, 10.7) | rect(15.5, 9.3, 23, 10.7), DARK)
    c.draw(rect(11.8, 0.5, 13.2, 7) | rect(11.8, 13, 13.2, 19.5), DARK)
    c.draw(circle(12.5, 10, 1.5), RED)
    return c


def blob(circles):
    return union([circle(x, y, r) for x, y, r in circles])


def outlined_blob(c, circles, fill, w):
    c.draw(blob(circles), mix(fill, (0, 0, 0), 0.4))
    c.draw(blob([(x, y, r - w) for x, y, r in circles]), fill)


def icon_mask_small():
    c = Canvas(25, 20)
    outlined_blob(c, [(8.0, 9.0, 5.6), (12.0, 13.0, 4.6), (6.5, 13.0, 4.2)], GREEN, 1.2)
    outlined_blob(c, [(16.0, 7.5, 5.0), (18.5, 12.5, 4.2), (13.5, 9.5, 3.6)], RED, 1.2)
    return c


def icon_view():
    c = Canvas(25, 20)
    cam = cube_camera()
    h = 1.0
    faces = {(0, 0, 1): (205, 225, 248), (1, 0, 0): (120, 168, 225), (0, 1, 0): (60, 110, 180)}
    for n, col in faces.items():
        if v_dot(n, cam.w) >= 0:
            continue
        axes = [k for k in range(3) if n[k] == 0]
        pts = []
        for sa, sb in ((1, 1), (1, -1), (-1, -1), (-1, 1)):
            p = [n[0] * h, n[1] * h, n[2] * h]
            p[axes[0]] = sa * h
            p[axes[1]] = sb * h
            pts.append(cam.project(tuple(p)))
        c.draw(polygon(pts), col)
    draw_wire_cube(c, cam, h, None, DARK, 0, 1.3)
    return c


def icon_box_small():
    c = Canvas(25, 20)
    cam = cube_camera()
    draw_wire_cube(c, cam, 1.0, MID, DARK, 1.0, 1.4)
    return c


def oblique_icon(rgb, edge_rgb):
    c = Canvas(25, 20)
    cam = cube_camera()
    draw_wire_cube(c, cam, 1.0, MID, DARK, 0.9, 1.1, part="back")
    a = v_unit((1.0, -0.35, 0.55))
    b = v_unit(v_cross((0.25, 0.45, 1.0), a))
    edge = 1.1 / cam.scale
    quad = Quad((0.0, 0.0, 0.0), a, b, 1.45, 1.15, plane_colour(rgb, 215, edge_rgb, edge, 1.45, 1.15))
    render_scene(c, cam, [quad])
    draw_wire_cube(c, cam, 1.0, MID, DARK, 0.9, 1.1, part="front")
    return c


def icon_reslice():
    return oblique_icon(LIGHT_BLUE, DARK)


def icon_reslice2():
    return oblique_icon((255, 185, 70), (160, 75, 0))


def icon_slices():
    c = Canvas(25, 20)
    # Seen from higher up than the cubes, so the axial plane opens up.
    corners = [p for q in orthogonal_quads(1.0, 0.0, 200) for p in q.corners()]
    cam = fitted_camera(ICON_AZ, 34.0, corners, (1, 0.5, 24, 19.5))
    render_scene(c, cam, orthogonal_quads(1.0, 1.05 / cam.scale, 200))
    return c


def icon_volume():
    c = Canvas(25, 20)
    cam = cube_camera()
    draw_wire_cube(c, cam, 1.0, MID, MID, 0.9, 0.9, part="back")
    lobes = [(11.2, 11.0, 2.9), (14.2, 9.0, 2.7), (13.8, 12.6, 2.2), (10.4, 7.9, 2.0)]

    def sample(x, y):
        dens = sum(math.exp(-((x - lx) ** 2 + (y - ly) ** 2) / (s * s)) for lx, ly, s in lobes)
        a = 1.0 - math.exp(-1.3 * dens)
        # Dense parts glow yellow-white, thin parts red.
        col = mix((200, 40, 20), (255, 235, 140), min(1.0, dens / 1.6))
        return (col[0] / 255.0 * a, col[1] / 255.0 * a, col[2] / 255.0 * a, a)
    c.render((3, 1, 22, 19), sample)
    draw_wire_cube(c, cam, 1.0, MID, DARK, 0.9, 1.1, part="front")
    return c


def icosahedron():
    g = (1.0 + math.sqrt(5.0)) / 2.0
    verts = []
    for a in (-1.0, 1.0):
        for b in (-g, g):
            verts += [(0.0, a, b), (a, b, 0.0), (b, 0.0, a)]
    faces = []
    n = len(verts)
    for i in range(n):
        for j in range(i + 1, n):
            for k in range(j + 1, n):
                tri = (verts[i], verts[j], verts[k])
                if all(abs(math.dist(p, q) - 2.0) < 1e-6 for p, q in
                       ((tri[0], tri[1]), (tri[1], tri[2]), (tri[0], tri[2]))):
                    nrm = v_cross(v_sub(tri[1], tri[0]), v_sub(tri[2], tri[0]))
                    if v_dot(nrm, tri[0]) < 0:
                        tri = (tri[0], tri[2], tri[1])
                    faces.append(tri)
    return faces


def icon_shape():
    c = Canvas(25, 20)
    cam = Camera(17.0, 13.0, 12.5, 10.0, 4.75)
    light = v_unit(v_add(v_add(v_mul(cam.v, 0.7), v_mul(cam.u, -0.5)), v_mul(cam.w, -0.8)))
    base = (110, 165, 225)
    edges = []
    for tri in icosahedron():
        nrm = v_unit(v_cross(v_sub(tri[1], tri[0]), v_sub(tri[2], tri[0])))
        if v_dot(nrm, cam.w) >= 0:
            continue
        shade = 0.3 + 0.7 * max(0.0, v_dot(nrm, light))
        col = mix(mix(base, (0, 0, 0), 0.6), mix(base, WHITE, 0.45), shade)
        pts = [cam.project(p) for p in tri]
        c.draw(polygon(pts), col)
        edges.append(stroke(pts, 0.75, closed=True))
    c.draw(union(edges), (30, 60, 110), 0.8)
    return c


# --- 28 x 28 pictures -----------------------------------------------------------

W2 = 1.9


def icon_send():
    c = Canvas(28, 28)
    c.draw(polygon([(3, 4.5), (25.5, 14), (3, 23.5), (7.5, 14)]), BLUE)
    c.draw(polygon([(7.5, 14), (25.5, 14), (3, 23.5)]), mix(BLUE, (0, 0, 0), 0.25))
    return c


def icon_sound():
    c = Canvas(28, 28)
    c.draw(polygon([(2.5, 10), (8, 10), (15, 3.5), (15, 24.5), (8, 18), (2.5, 18)]), DARK)
    for r in (5.5, 9.5):
        c.draw(arc(14.5, 14, r, W2, -48, 48), DARK)
    return c


def microphone(c, ox, oy, s, active):
    def P(x, y):
        return (ox + x * s, oy + y * s)
    w = W2 * max(s, 0.8)
    x0, y0 = P(9.5, 1.5)
    x1, y1 = P(18.5, 17)
    r = 4.5 * s
    if active:
        c.draw(round_rect(x0, y0, x1, y1, r), RED)
        c.draw(rect_outline(x0, y0, x1, y1, 1.3, r), mix(RED, (0, 0, 0), 0.45))
    else:
        c.draw(round_rect(x0, y0, x1, y1, r), (235, 235, 235))
        c.draw(rect_outline(x0, y0, x1, y1, 1.5, r), DARK)
        # Grille lines on the head.
        for y in (5.5, 8.5):
            a, b = P(11.8, y), P(16.2, y)
            c.draw(stroke([a, b], 1.0), MID)
    holder = arc(ox + 14 * s, oy + 11.5 * s, 7.5 * s, w, 180, 360)
    stem = stroke([P(14, 19), P(14, 24)], w)
    base = stroke([P(9.5, 25.2), P(18.5, 25.2)], w)
    c.draw(holder | stem | base, mix(RED, (0, 0, 0), 0.3) if active else DARK)


def icon_record():
    c = Canvas(28, 28)
    microphone(c, 0, 0, 1.0, False)
    return c


def icon_recording():
    c = Canvas(28, 28)
    microphone(c, 0, 0, 1.0, True)
    return c


def small_send_arrow(c):
    c.draw(polygon([(16.8, 15.5), (27, 20.5), (16.8, 25.5), (19.2, 20.5)]), BLUE)
    c.draw(polygon([(19.2, 20.5), (27, 20.5), (16.8, 25.5)]), mix(BLUE, (0, 0, 0), 0.25))


def icon_record_send():
    c = Canvas(28, 28)
    microphone(c, -3.0, 0.5, 0.82, False)
    small_send_arrow(c)
    return c


def icon_recording_send():
    c = Canvas(28, 28)
    microphone(c, -3.0, 0.5, 0.82, True)
    small_send_arrow(c)
    return c


def icon_reset_view_small():
    c = Canvas(23, 23)
    # An anticlockwise return arrow around the view's centre.
    c.draw(arc_arrow(11.5, 11.5, 7.5, 2.0, -60, 200, 5.4, 6.0), DARK)
    c.draw(circle(11.5, 11.5, 2.2), BLUE)
    return c


# --- splash picture -------------------------------------------------------------

def letter_strokes(ch, x, base, xh, cap, w):
    """Shapes and advance of one letter of the word mark (stroke font)."""
    h = w / 2.0
    if ch == "V":
        wd = cap * 0.78
        return stroke([(x + h, base - cap + h), (x + wd / 2, base - h), (x + wd - h, base - cap + h)], w), wd
    if ch == "e":
        r = xh / 2.0 - h
        cx, cy = x + r + h, base - xh / 2.0
        bar = stroke([(cx - r, cy), (cx + r, cy)], w)
        return arc(cx, cy, r, w, 0, 318) | bar, 2 * r + w
    if ch == "x":
        wd = xh * 0.86
        return stroke([(x + h, base - xh + h), (x + wd - h, base - h)], w) | \
            stroke([(x + wd - h, base - xh + h), (x + h, base - h)], w), wd
    if ch == "a":
        r = xh / 2.0 - h
        cx, cy = x + r + h, base - xh / 2.0
        stem = stroke([(cx + r, base - xh + h), (cx + r, base - h)], w)
        return ring(cx, cy, r, w) | stem, 2 * r + w
    if ch == "l":
        return stroke([(x + h, base - cap + h), (x + h, base - h)], w), w
    if ch == "o":
        r = xh / 2.0 - h
        return ring(x + r + h, base - xh / 2.0, r, w), 2 * r + w
    raise ValueError(ch)


def word_mark(text, x_centre, base, xh, cap, w, gap):
    # Measure at the origin first, then place centred.
    width = 0.0
    for i, ch in enumerate(text):
        _, adv = letter_strokes(ch, 0.0, base, xh, cap, w)
        width += adv + (gap if i else 0.0)
    x = x_centre - width / 2.0
    shapes = []
    for ch in text:
        s, adv = letter_strokes(ch, x, base, xh, cap, w)
        shapes.append(s)
        x += adv + gap
    return shapes


def head_tissue(p, radii):
    """Colour of a stylised head cut open: skin, skull, brain."""
    q = math.sqrt(sum((p[k] / radii[k]) ** 2 for k in range(3)))
    if q > 1.0:
        return None
    if q > 0.95:
        return (236, 200, 178, 255)
    if q > 0.87:
        return (252, 250, 244, 255)
    if q > 0.85:
        return (120, 125, 140, 255)
    return mix((212, 215, 226), (160, 166, 184), q / 0.85) + (255,)


def splash():
    size = 256
    c = Canvas(size, size, ss=3)
    top, bottom = (252, 253, 255), (204, 220, 240)
    c.fill_all(lambda x, y: mix(top, bottom, (y / size) ** 1.3))

    radii = (0.80, 0.96, 0.90)
    h = 1.18
    cam = Camera(32.0, 22.0, 128.0, 101.0, 68.0)
    quads = orthogonal_quads(h, 2.6 / cam.scale, 70, lambda p: head_tissue(p, radii))
    shell = Ellipsoid(radii, (236, 200, 178), 0.08, 0.14)
    # Soft shadow under the emblem.
    c.draw(ellipse(128, 197, 88, 8), (40, 60, 90), 0.16)
    corners = [cam.project(p) for q in quads for p in q.corners()]
    box = (min(x for x, _ in corners) - 1, min(y for _, y in corners) - 1,
           max(x for x, _ in corners) + 1, max(y for _, y in corners) + 1)
    render_scene(c, cam, quads + [shell], box)

    ink = (36, 58, 92)
    letters = word_mark("Vexalo", 128.0, 244.0, 23.0, 32.0, 6.2, 4.5)
    c.draw(union(letters[:1]), BLUE)
    c.draw(union(letters[1:]), ink)
    return c


# --- list of pictures and main ---------------------------------------------------

CANVAS_PICTURES = [
    ("max", icon_max), ("min", icon_min), ("fit", icon_fit),
    ("fullscreen", icon_fullscreen), ("center", icon_center),
    ("snapshot", icon_snapshot), ("rotate", icon_rotate), ("view", icon_view),
    ("reslice", icon_reslice), ("reslice2", icon_reslice2), ("slices", icon_slices),
    ("save", icon_save), ("movie", icon_movie), ("play", icon_play), ("stop", icon_stop),
    ("cross", icon_cross), ("send", icon_send), ("sound", icon_sound),
    ("record", icon_record), ("recording", icon_recording),
    ("record_send", icon_record_send), ("recording_send", icon_recording_send),
    ("reset_view_small", icon_reset_view_small), ("box_small", icon_box_small),
    ("volume", icon_volume), ("mask_small", icon_mask_small), ("shape", icon_shape),
    ("splash", splash),
]


def all_pictures():
    """(name, rows of RGBA pixels) of every built-in picture."""
    pics = [("memory%d" % level, memory_icon(level)) for level in range(4)]
    pics.append(("pencil_red", pencil_red()))
    pics.append(("flood_red", flood_red()))
    for name, make in CANVAS_PICTURES:
        canvas = make()
        if name != "splash":
            canvas.halo()
        pics.append((name, canvas.pixels()))
    return pics


def contact_sheet(pics, path, scale=6):
    """Every small picture enlarged, once on a light and once on a dark ground."""
    small = [(n, p) for n, p in pics if len(p) <= 32]
    cell_w = max(len(p[0]) for _, p in small) * scale + 8
    cell_h = max(len(p) for _, p in small) * scale + 8
    cols = 6
    rows_n = (len(small) + cols - 1) // cols
    width, height = cols * cell_w, rows_n * cell_h * 2
    sheet = [[(0, 0, 0, 255)] * width for _ in range(height)]
    for half, ground in ((0, (235, 235, 235)), (1, (45, 45, 48))):
        for y in range(half * rows_n * cell_h, (half + 1) * rows_n * cell_h):
            sheet[y] = [ground + (255,)] * width
        for k, (_, p) in enumerate(small):
            ox = (k % cols) * cell_w + 4
            oy = (half * rows_n + k // cols) * cell_h + 4
            for j, row in enumerate(p):
                for i, (r, g, b, a) in enumerate(row):
                    t = a / 255.0
                    col = tuple(int(round(ch * t + gc * (1 - t))) for ch, gc in zip((r, g, b), ground))
                    for dy in range(scale):
                        line = sheet[oy + j * scale + dy]
                        for dx in range(scale):
                            line[ox + i * scale + dx] = col + (255,)
    write_png(path, width, height, sheet)


def main(argv):
    os.makedirs(RES_DIR, exist_ok=True)
    pics = all_pictures()
    for name, px in pics:
        write_png(os.path.join(RES_DIR, name + ".png"), len(px[0]), len(px), px)
    if len(argv) > 2 and argv[1] == "--sheet":
        contact_sheet(pics, argv[2])


if __name__ == "__main__":
    main(sys.argv)
