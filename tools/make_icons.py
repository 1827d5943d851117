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


# --- histology page: 20 x 20 arrows and a 16 x 16 settings wheel ---------------

def icon_arrow(direction):
    """A thick arrow pointing left, right, up or down."""
    c = Canvas(20, 20)
    # Drawn pointing right, then turned about the centre.
    turn = {"right": 0, "down": 90, "left": 180, "up": 270}[direction]
    a = math.radians(turn)

    def p(x, y):
        dx, dy = x - 10.0, y - 10.0
        return (10.0 + dx * math.cos(a) - dy * math.sin(a), 10.0 + dx * math.sin(a) + dy * math.cos(a))
    c.draw(stroke([p(3.5, 10.0), p(11.0, 10.0)], 3.2), DARK)
    c.draw(polygon([p(17.0, 10.0), p(10.0, 3.5), p(10.0, 16.5)]), DARK)
    return c


def icon_settings_small():
    """A cog wheel: eight teeth round a ring."""
    c = Canvas(16, 16)
    teeth = []
    for k in range(8):
        ang = math.radians(k * 45.0)
        ux, uy = math.cos(ang), math.sin(ang)
        vx, vy = -uy, ux
        r0, r1, half = 4.0, 7.3, 1.25
        teeth.append(polygon([(8 + ux * r0 + vx * half, 8 + uy * r0 + vy * half),
                              (8 + ux * r1 + vx * half, 8 + uy * r1 + vy * half),
                              (8 + ux * r1 - vx * half, 8 + uy * r1 - vy * half),
                              (8 + ux * r0 - vx * half, 8 + uy * r0 - vy * half)]))
    c.draw(union(teeth) | ring(8.0, 8.0, 3.9, 2.6), DARK)
    return c


# --- Measure page: label colour swatches, exact pixels --------------------------

SWATCH_COLOURS = [
    ("red", (230, 25, 25)), ("blue", (30, 80, 230)), ("green", (30, 170, 50)),
    ("orange", (245, 140, 20)), ("yellow", (245, 220, 30)), ("purple", (150, 50, 190)),
    ("teal", (0, 150, 150)), ("pink", (245, 120, 180)), ("white", (255, 255, 255)),
    ("black", (0, 0, 0)),
]


def swatch(rgb):
    """A 14 x 14 square of one colour with a grey rim, so white shows too."""
    size = 14
    rim = (120, 120, 120, 255)
    return [[rim if x in (0, size - 1) or y in (0, size - 1) else rgb + (255,)
             for x in range(size)] for y in range(size)]


# --- View and Segment page pictures: 28 x 28 on the 37 x 37 page buttons, ------
# --- 21 x 21 on the Segment page's label bar, 23 x 23 on the small View buttons.

W_PAGE = 2.0  # stroke width of the 28 x 28 page pictures


def page_camera(c, x, y, s=1.0):
    """A small camera body whose lens is centred on (x, y)."""
    c.draw(round_rect(x - 8 * s, y - 5.5 * s, x + 8 * s, y + 6 * s, 1.6 * s), DARK)
    c.draw(round_rect(x - 3.5 * s, y - 8 * s, x + 3.5 * s, y - 4.5 * s, 1.0 * s), DARK)
    c.draw(circle(x, y + 0.3 * s, 4.0 * s), LIGHT)
    c.draw(circle(x, y + 0.3 * s, 2.6 * s), BLUE)


def icon_store_view():
    c = Canvas(28, 28)
    page_camera(c, 12, 11)
    c.draw(stroke([(22, 13), (22, 22)], W_PAGE), GREEN)
    c.draw(arrow_head((22, 26.5), (0, 1), 5.0, 6.4), GREEN)
    return c


def icon_restore_view():
    c = Canvas(28, 28)
    page_camera(c, 14, 17)
    c.draw(arc_arrow(14, 15, 11.0, W_PAGE, 20, 160, 4.6, 5.6), GREEN)
    return c


def icon_reset_view():
    c = Canvas(28, 28)
    c.draw(arc_arrow(14, 14, 9.5, 2.4, -60, 200, 6.0, 7.0), DARK)
    c.draw(circle(14, 14, 3.0), BLUE)
    return c


def icon_fit_view():
    c = Canvas(28, 28)
    c.draw(corner_brackets(2, 2, 26, 26, 6, W_PAGE), DARK)
    c.draw(rect(7, 7, 21, 21), LIGHT_BLUE)
    c.draw(polygon([(7, 21), (12, 13), (15.5, 17), (17.5, 14.5), (21, 21)]), BLUE)
    c.draw(circle(17.5, 10.5, 1.6), WHITE)
    c.draw(rect_outline(7, 7, 21, 21, 1.2), DARK)
    return c


def icon_magnify():
    c = Canvas(28, 28)
    c.draw(stroke([(17.5, 17.5), (25, 25)], 4.0), DARK)
    c.draw(circle(11.5, 11.5, 8.5), DARK)
    c.draw(circle(11.5, 11.5, 6.6), LIGHT_BLUE)
    c.draw(circle(9.2, 9.2, 1.8), WHITE, 0.9)
    return c


def icon_bounding_box():
    c = Canvas(23, 23)
    cam = fitted_camera(ICON_AZ, ICON_EL, cube_edges(1.0)[0], (2.0, 2.0, 21.0, 21.0))
    draw_wire_cube(c, cam, 1.0, MID, DARK, 1.0, 1.5)
    for p in cube_edges(1.0)[0]:
        if cam.depth(p) < 0.9:
            x, y = cam.project(p)
            c.draw(rect(x - 1.6, y - 1.6, x + 1.6, y + 1.6), BLUE)
    return c


def icon_plus(size, colour):
    c = Canvas(size, size)
    m, a, w = size / 2.0, size * 0.36, size * 0.16
    c.draw(rect(m - a, m - w / 2, m + a, m + w / 2) | rect(m - w / 2, m - a, m + w / 2, m + a), colour)
    return c


def icon_minus(size, colour):
    c = Canvas(size, size)
    m, a, w = size / 2.0, size * 0.36, size * 0.16
    c.draw(rect(m - a, m - w / 2, m + a, m + w / 2), colour)
    return c


def icon_add2():
    return icon_plus(21, GREEN)


def icon_remove():
    return icon_minus(21, RED)


def icon_erase():
    c = Canvas(21, 21)
    body = polygon([(3, 13), (11, 5), (18, 12), (10, 20)])
    c.draw(body, DARK)
    c.draw(polygon([(4.6, 13), (11, 6.6), (14.4, 10), (8, 16.4)]), (240, 150, 170))
    c.draw(polygon([(8, 16.4), (14.4, 10), (16.4, 12), (10, 18.4)]), WHITE)
    c.draw(rect(10, 19, 19, 20.2), MID)
    return c


def trash_can(c, x0, y0, s):
    c.draw(round_rect(x0 + 1 * s, y0 + 3 * s, x0 + 13 * s, y0 + 4.6 * s, 0.5 * s), DARK)
    c.draw(rect(x0 + 5 * s, y0 + 1.4 * s, x0 + 9 * s, y0 + 3.2 * s), DARK)
    c.draw(polygon([(x0 + 2.2 * s, y0 + 5.4 * s), (x0 + 11.8 * s, y0 + 5.4 * s),
                    (x0 + 11 * s, y0 + 16 * s), (x0 + 3 * s, y0 + 16 * s)]), DARK)
    for k in (4.9, 7.0, 9.1):
        c.draw(rect(x0 + k * s, y0 + 7 * s, x0 + (k + 0.9) * s, y0 + 14.4 * s), LIGHT)


def icon_delete():
    c = Canvas(21, 21)
    trash_can(c, 3.5, 1.5, 1.0)
    return c


def histogram(c, x0, x1, base, peaks, colour):
    """A filled curve over [x0, x1] from a sum of bumps (centre, height, width)."""
    pts = [(x0, base)]
    n = 24
    for i in range(n + 1):
        x = x0 + (x1 - x0) * i / n
        y = sum(hgt * math.exp(-((x - cx) / wd) ** 2) for cx, hgt, wd in peaks)
        pts.append((x, base - y))
    pts.append((x1, base))
    c.draw(polygon(pts), colour)


def icon_threshold():
    c = Canvas(28, 28)
    histogram(c, 3, 25, 23, [(9, 13, 3.5), (19, 9, 4.0)], LIGHT_BLUE)
    c.draw(rect(2, 23, 26, 24.6), DARK)
    c.draw(rect(13.3, 3, 15.1, 25), RED)
    c.draw(polygon([(11.2, 3), (17.2, 3), (14.2, 7)]), RED)
    return c


def icon_reverse():
    c = Canvas(28, 28)
    outlined_blob(c, [(8, 10, 5.5), (11, 13, 4.0)], RED, 1.2)
    outlined_blob(c, [(19.5, 18.5, 5.5), (16.5, 16, 4.0)], GREEN, 1.2)
    c.draw(arc_arrow(14, 14, 11.5, 1.8, 15, 75, 4.0, 5.0), DARK)
    c.draw(arc_arrow(14, 14, 11.5, 1.8, 195, 255, 4.0, 5.0), DARK)
    return c


def icon_pipette():
    c = Canvas(28, 28)
    c.draw(stroke([(5, 23), (16, 12)], 3.6), DARK)
    c.draw(stroke([(5.8, 22.2), (15, 13)], 1.6), LIGHT_BLUE)
    c.draw(stroke([(13, 10), (18, 15)], 3.0), DARK)
    c.draw(circle(20, 8, 5.0), DARK)
    c.draw(circle(3.8, 24.2, 1.8), BLUE)
    return c


def icon_change_threshold():
    c = Canvas(28, 28)
    for y, x in ((8, 9), (19, 19)):
        c.draw(rect(3, y - 1, 25, y + 1), MID)
        c.draw(round_rect(x - 3, y - 5, x + 3, y + 5, 1.2), DARK)
        c.draw(round_rect(x - 1.6, y - 3.6, x + 1.6, y + 3.6, 0.6), LIGHT_BLUE)
    return c


def icon_fit_threshold():
    c = Canvas(28, 28)
    histogram(c, 2, 14, 22, [(8, 13, 3.5)], (240, 120, 120))
    histogram(c, 14, 26, 22, [(20, 11, 3.8)], (120, 200, 130))
    c.draw(rect(2, 22, 26, 23.6), DARK)
    c.draw(stroke([(14, 3), (14, 23)], 1.4), DARK)
    c.draw(arrow_head((13.2, 6), (1, 0), 4.5, 5), BLUE)
    c.draw(arrow_head((14.8, 6), (-1, 0), 4.5, 5), BLUE)
    c.draw(rect(4, 5.2, 9, 6.8) | rect(19, 5.2, 24, 6.8), BLUE)
    return c


def icon_paint():
    c = Canvas(28, 28)
    c.draw(stroke([(25, 3), (14, 14)], 3.2), (150, 95, 45))
    c.draw(polygon([(12, 12.5), (15.5, 16), (13.5, 18)]) | polygon([(11, 13.5), (14.5, 17), (12.5, 19)]), MID)
    c.draw(polygon([(10, 15), (13, 18), (8, 24), (2.5, 25.5), (4, 20)]), RED)
    return c


def icon_delineate():
    c = Canvas(28, 28)
    c.draw(stroke([(4, 18), (5, 9), (12, 4), (19, 6), (22, 12)], 1.8), RED)
    c.draw(stroke([(22, 12), (18, 19), (10, 23), (4, 18)], 1.4), (230, 140, 140))
    c.draw(stroke([(24.5, 14.5), (16.5, 22.5)], 3.6), DARK)
    c.draw(polygon([(15.3, 21.3), (17.7, 23.7), (13.2, 25.8)]), YELLOW)
    return c


def icon_floodfill():
    c = Canvas(28, 28)
    bucket = polygon([(4, 12), (13, 3), (22, 12), (13, 21)])
    c.draw(bucket, DARK)
    c.draw(polygon([(6.6, 12), (13, 5.6), (19.4, 12)]), LIGHT)
    c.draw(polygon([(6.6, 12), (19.4, 12), (13, 18.4)]), BLUE)
    c.draw(arc(17.5, 7.5, 6, 1.6, -45, 135), DARK)
    c.draw(ellipse(23.5, 20, 2.4, 3.4) | polygon([(21.3, 18.6), (23.5, 13.5), (25.7, 18.6)]), BLUE)
    return c


def slice_quad(y, colour):
    return polygon([(6, y), (20, y), (24, y - 4), (10, y - 4)]), colour


def icon_interpolate():
    c = Canvas(28, 28)
    for y, col, dashed in ((25, RED, False), (16, (240, 170, 170), True), (7, RED, False)):
        shape, colour = slice_quad(y, col)
        c.draw(shape, colour)
        c.draw(stroke([(6, y), (20, y), (24, y - 4), (10, y - 4)], 1.0, closed=True), DARK)
    c.draw(stroke([(3, 9), (3, 23)], 1.4), DARK)
    c.draw(arrow_head((3, 14), (0, 1), 3.5, 4.0) | arrow_head((3, 18), (0, -1), 3.5, 4.0), DARK)
    return c


def icon_interpolate_all():
    c = Canvas(28, 28)
    for k, y in enumerate((26, 21, 16, 11, 6)):
        col = RED if k in (0, 4) else (240, 170, 170)
        shape, colour = slice_quad(y, col)
        c.draw(shape, colour)
        c.draw(stroke([(6, y), (20, y), (24, y - 4), (10, y - 4)], 0.9, closed=True), DARK)
    return c


def morph_blob(c, r, colour=RED):
    outlined_blob(c, [(14, 14, r), (14 + r * 0.45, 14 - r * 0.4, r * 0.7)], colour, 1.2)


def arrows_radial(c, r0, r1, outward):
    for a in (45, 135, 225, 315):
        p0 = arc_point(14, 14, r0, a)
        p1 = arc_point(14, 14, r1, a)
        tip, tail = (p1, p0) if outward else (p0, p1)
        c.draw(stroke([tail, tip], 1.4), DARK)
        c.draw(arrow_head(tip, (tip[0] - tail[0], tip[1] - tail[1]), 3.2, 3.6), DARK)


def icon_dilate():
    c = Canvas(28, 28)
    morph_blob(c, 5.5)
    arrows_radial(c, 8.5, 13.0, True)
    return c


def icon_erode():
    c = Canvas(28, 28)
    c.draw(ring(14, 14, 9.0, 1.0), MID)
    morph_blob(c, 4.5)
    arrows_radial(c, 8.0, 13.0, False)
    return c


def icon_open():
    c = Canvas(28, 28)
    outlined_blob(c, [(7.5, 14, 5.5)], RED, 1.2)
    outlined_blob(c, [(20.5, 14, 5.5)], RED, 1.2)
    c.draw(stroke([(13.5, 14), (14.5, 14)], 1.4, ), MID)
    c.draw(arrow_head((1.5, 4), (-1, 0), 3, 3.4) | arrow_head((26.5, 4), (1, 0), 3, 3.4), DARK)
    c.draw(rect(3.5, 3.3, 24.5, 4.7), DARK)
    return c


def icon_close():
    c = Canvas(28, 28)
    outlined_blob(c, [(8, 14, 5.5), (20, 14, 5.5), (14, 14, 3.5)], RED, 1.2)
    c.draw(arrow_head((12, 4), (1, 0), 3, 3.4) | arrow_head((16, 4), (-1, 0), 3, 3.4), DARK)
    c.draw(rect(2, 3.3, 9.5, 4.7) | rect(18.5, 3.3, 26, 4.7), DARK)
    return c


def icon_fill_holes():
    c = Canvas(28, 28)
    c.draw(circle(12, 15, 9.5), mix(RED, (0, 0, 0), 0.4))
    c.draw(circle(12, 15, 8.3), RED)
    c.draw(circle(12, 15, 3.5), (245, 185, 185))
    c.draw(ring(12, 15, 3.5, 0.9), DARK)
    c.draw(stroke([(19, 3), (24, 8)], 1.6), DARK)
    c.draw(arrow_head((15, 11), (-1, 1), 4, 4.4) | stroke([(22, 5.5), (16.5, 10)], 1.6), DARK)
    return c


def cross_out(c, x, y, r):
    c.draw(stroke([(x - r, y - r), (x + r, y + r)], 1.6) | stroke([(x - r, y + r), (x + r, y - r)], 1.6), DARK)


def blobs_by_size(c, keep_small, keep_large, keep_medium):
    big, small = [(11, 15, 8.0), (15, 12, 5.5)], [(22.5, 6, 2.6), (23, 22, 2.2)]
    outlined_blob(c, big, RED if keep_large else (240, 180, 180), 1.2)
    for x, y, r in small:
        outlined_blob(c, [(x, y, r)], RED if keep_small else (240, 180, 180), 1.0)
    return big, small


def icon_keep_largest():
    c = Canvas(28, 28)
    big, small = blobs_by_size(c, False, True, False)
    for x, y, r in small:
        cross_out(c, x, y, r)
    c.draw(polygon([(4, 3), (6, 7.5), (8, 3)]), GREEN)
    return c


def icon_remove_small():
    c = Canvas(28, 28)
    big, small = blobs_by_size(c, False, True, False)
    for x, y, r in small:
        cross_out(c, x, y, r + 0.6)
    return c


def icon_remove_large():
    c = Canvas(28, 28)
    blobs_by_size(c, True, False, False)
    cross_out(c, 12, 14, 6.5)
    return c


def icon_remove_small_and_large():
    c = Canvas(28, 28)
    outlined_blob(c, [(8, 17, 6.5), (11, 13, 4.5)], (240, 180, 180), 1.2)
    outlined_blob(c, [(21, 6, 2.4)], (240, 180, 180), 1.0)
    outlined_blob(c, [(21, 20, 4.0)], RED, 1.1)
    cross_out(c, 9, 16, 5.0)
    cross_out(c, 21, 6, 3.0)
    return c


def icon_keep_small_and_large():
    c = Canvas(28, 28)
    outlined_blob(c, [(8, 17, 6.5), (11, 13, 4.5)], RED, 1.2)
    outlined_blob(c, [(21, 6, 2.4)], RED, 1.0)
    outlined_blob(c, [(21, 20, 4.0)], (240, 180, 180), 1.1)
    cross_out(c, 21, 20, 3.4)
    return c


def icon_denoise_mask():
    c = Canvas(28, 28)
    outlined_blob(c, [(17, 15, 7.0)], RED, 1.2)
    for x, y in ((4, 5), (8, 9), (4, 14), (9, 20), (5, 24), (12, 3), (22, 4), (25, 25), (2, 19)):
        c.draw(rect(x, y, x + 2, y + 2), RED)
    c.draw(rect(16.6, 10, 18.6, 12), WHITE)
    return c


def icon_smooth_mask():
    c = Canvas(28, 28)
    jag = [(3, 24), (3, 16), (6, 16), (6, 11), (9, 11), (9, 7), (14, 7), (14, 4), (14, 24)]
    c.draw(polygon(jag), (240, 180, 180))
    c.draw(stroke(jag[:-1], 1.0), MID)
    c.draw(circle(14, 24, 11.0) & rect(14, 12, 26, 24), DARK)
    c.draw(circle(14, 24, 9.6) & rect(14, 12, 26, 24), RED)
    c.draw(rect(2, 24, 26, 25.4), DARK)
    return c


def icon_remove_handles():
    c = Canvas(28, 28)
    c.draw(ellipse_ring(14, 15, 10, 7, 4.2) - rect(11.5, 0, 16.5, 12), RED)
    cross_out(c, 14, 6.5, 2.6)
    return c


def icon_close_handles():
    c = Canvas(28, 28)
    c.draw(arc(14, 15, 8.5, 4.2, 110, 430, caps=False), RED)
    c.draw(stroke([(6.5, 5.5), (12, 7.5)], 1.4) | stroke([(21.5, 5.5), (16, 7.5)], 1.4), DARK)
    c.draw(arrow_head((13.6, 8.1), (1, 0.35), 3, 3.4) | arrow_head((14.4, 8.1), (-1, 0.35), 3, 3.4), DARK)
    return c


def icon_consolidate():
    c = Canvas(28, 28)
    outlined_blob(c, [(15, 16, 7.5), (18, 12, 5.0)], GREEN, 1.2)
    outlined_blob(c, [(5, 5, 3.0)], GREEN, 1.0)
    c.draw(stroke([(7.5, 7.5), (10, 10)], 1.4), DARK)
    c.draw(arrow_head((11.5, 11.5), (1, 1), 3.2, 3.6), DARK)
    return c


def mesh_ball(c, cx, cy, r, colour):
    c.draw(circle(cx, cy, r), colour)
    c.draw(ring(cx, cy, r, 1.0) | ellipse_ring(cx, cy, r, r * 0.4, 0.8) |
           ellipse_ring(cx, cy, r * 0.4, r, 0.8), DARK)


def icon_add():
    c = Canvas(28, 28)
    mesh_ball(c, 11, 15, 8.5, LIGHT_BLUE)
    c.draw(rect(18, 4.5, 27, 7.5) | rect(21, 1.5, 24, 10.5), GREEN)
    return c


def icon_subtract():
    c = Canvas(28, 28)
    mesh_ball(c, 11, 15, 8.5, LIGHT_BLUE)
    c.draw(rect(18, 4.5, 27, 7.5), RED)
    return c


def icon_all():
    c = Canvas(28, 28)
    mesh_ball(c, 8, 9, 5.5, (240, 140, 140))
    mesh_ball(c, 20, 9, 5.5, (140, 210, 150))
    mesh_ball(c, 14, 20, 5.5, LIGHT_BLUE)
    return c


def icon_union():
    c = Canvas(28, 28)
    both = circle(10, 15, 7.5) | circle(18, 13, 7.5)
    c.draw(both, DARK)
    c.draw(circle(10, 15, 6.3) | circle(18, 13, 6.3), mix(LIGHT_BLUE, BLUE, 0.3))
    return c


def icon_clear():
    c = Canvas(28, 28)
    trash_can(c, 4.5, 4.5, 1.35)
    return c


VIEW_SEGMENT_PICTURES = [
    ("store_view", icon_store_view), ("restore_view", icon_restore_view),
    ("reset_view", icon_reset_view), ("fit_view", icon_fit_view), ("magnify", icon_magnify),
    ("bounding_box", icon_bounding_box),
    ("add2", icon_add2), ("remove", icon_remove), ("erase", icon_erase), ("delete", icon_delete),
    ("threshold", icon_threshold), ("reverse", icon_reverse), ("pipette", icon_pipette),
    ("change_threshold", icon_change_threshold), ("fit_threshold", icon_fit_threshold),
    ("paint", icon_paint), ("delineate", icon_delineate), ("floodfill", icon_floodfill),
    ("interpolate", icon_interpolate), ("interpolate_all", icon_interpolate_all),
    ("dilate", icon_dilate), ("erode", icon_erode), ("open", icon_open), ("close", icon_close),
    ("fill_holes", icon_fill_holes), ("keep_largest", icon_keep_largest),
    ("remove_small", icon_remove_small), ("remove_large", icon_remove_large),
    ("remove_small_and_large", icon_remove_small_and_large),
    ("keep_small_and_large", icon_keep_small_and_large),
    ("denoise_mask", icon_denoise_mask), ("smooth_mask", icon_smooth_mask),
    ("remove_handles", icon_remove_handles), ("close_handles", icon_close_handles),
    ("consolidate", icon_consolidate),
    ("add", icon_add), ("subtract", icon_subtract), ("all", icon_all), ("union", icon_union),
    ("clear", icon_clear),
]


# --- Process and AI pages: 30 x 30 crop-box buttons, 28 x 28 tool buttons, 20 x 20 small buttons

def dashed_rect(x0, y0, x1, y1, w, dash, gap):
    """Outline of a rectangle drawn as dashes running round it."""
    parts = []
    for (ax, ay, bx, by) in ((x0, y0, x1, y0), (x1, y0, x1, y1), (x1, y1, x0, y1), (x0, y1, x0, y0)):
        length = math.hypot(bx - ax, by - ay)
        t = 0.0
        while t < length:
            t1 = min(t + dash, length)
            parts.append(stroke([(ax + (bx - ax) * t / length, ay + (by - ay) * t / length),
                                 (ax + (bx - ax) * t1 / length, ay + (by - ay) * t1 / length)], w))
            t = t1 + gap
    return union(parts)


TISSUE = (225, 170, 150)


def icon_bounding_box_large():
    c = Canvas(30, 30)
    cam = fitted_camera(ICON_AZ, ICON_EL, cube_edges(1.0)[0], (3.0, 3.0, 27.0, 27.0))
    draw_wire_cube(c, cam, 1.0, MID, DARK, 1.2, 1.9)
    for p in cube_edges(1.0)[0]:
        if cam.depth(p) < 0.9:
            x, y = cam.project(p)
            c.draw(rect(x - 2.0, y - 2.0, x + 2.0, y + 2.0), BLUE)
    return c


def icon_fit_box():
    c = Canvas(30, 30)
    outlined_blob(c, [(12.5, 15.5, 6.5), (18.0, 12.0, 5.5), (17.0, 19.0, 4.5)], TISSUE, 1.2)
    c.draw(rect_outline(5.0, 5.5, 24.5, 24.5, 1.7), BLUE)
    c.draw(corner_brackets(1.5, 1.5, 28.5, 28.5, 5, 1.7), DARK)
    return c


def icon_fit_box_to_mask():
    c = Canvas(30, 30)
    outlined_blob(c, [(12.5, 15.5, 6.5), (18.0, 12.0, 5.5), (17.0, 19.0, 4.5)], RED, 1.2)
    c.draw(rect_outline(5.0, 5.5, 24.5, 24.5, 1.7), BLUE)
    c.draw(corner_brackets(1.5, 1.5, 28.5, 28.5, 5, 1.7), DARK)
    return c


def icon_cut():
    c = Canvas(30, 30)
    # Open scissors, blades up, crossing at the pivot.
    c.draw(stroke([(19.5, 20.0), (9.0, 3.0)], 2.6), MID)
    c.draw(stroke([(10.5, 20.0), (21.0, 3.0)], 2.6), DARK)
    c.draw(ellipse_ring(8.0, 23.5, 4.0, 3.6, 2.2), DARK)
    c.draw(ellipse_ring(22.0, 23.5, 4.0, 3.6, 2.2), RED)
    c.draw(circle(15.0, 13.8, 1.4), WHITE)
    return c


def icon_run():
    c = Canvas(20, 20)
    c.draw(circle(10, 10, 8.8), GREEN)
    c.draw(polygon([(7.6, 5.2), (7.6, 14.8), (15.2, 10.0)]), WHITE)
    return c


def icon_link():
    c = Canvas(20, 20)
    # Two chain links meeting on the diagonal.
    def link(cx, cy):
        a = math.radians(-45.0)
        pts = []
        for k in range(24):
            t = 2 * math.pi * k / 24
            x, y = 5.0 * math.cos(t), 2.6 * math.sin(t)
            pts.append((cx + x * math.cos(a) - y * math.sin(a), cy + x * math.sin(a) + y * math.cos(a)))
        return stroke(pts, 2.0, closed=True)
    c.draw(link(7.0, 13.0), DARK)
    c.draw(link(13.0, 7.0), BLUE)
    return c


def icon_draw_region():
    c = Canvas(28, 28)
    c.draw(dashed_rect(2.5, 3.5, 19.5, 20.5, 1.8, 3.2, 2.2), BLUE)
    # A pencil drawing the last corner.
    c.draw(polygon([(24.0, 10.5), (27.0, 13.5), (21.5, 19.0), (18.5, 16.0)]), ORANGE)
    c.draw(polygon([(18.5, 16.0), (21.5, 19.0), (17.0, 20.5)]), TISSUE)
    c.draw(polygon([(17.9, 18.4), (19.1, 19.6), (17.0, 20.5)]), DARK)
    c.draw(stroke([(24.0, 10.5), (27.0, 13.5), (21.5, 19.0), (18.5, 16.0)], 1.0, closed=True), DARK)
    return c


def icon_set_point():
    c = Canvas(28, 28)
    c.draw(ring(14, 14, 8.5, 1.6), DARK)
    for (ax, ay, bx, by) in ((14, 1.5, 14, 7.5), (14, 20.5, 14, 26.5), (1.5, 14, 7.5, 14), (20.5, 14, 26.5, 14)):
        c.draw(stroke([(ax, ay), (bx, by)], 1.6), DARK)
    c.draw(circle(14, 14, 3.4), GREEN)
    return c


def icon_mask():
    c = Canvas(28, 28)
    outlined_blob(c, [(11.0, 12.0, 7.0), (16.5, 17.5, 6.5), (18.5, 9.5, 5.0)], RED, 1.4)
    return c


def icon_img_4D():
    c = Canvas(28, 28)
    # Three frames of a series, front one with the mask, and the time arrow.
    for k, shade in ((2, LIGHT), (1, mix(LIGHT, MID, 0.5)), (0, WHITE)):
        x0, y0 = 3.0 + 4.0 * k, 9.0 - 3.5 * k
        c.draw(rect(x0, y0, x0 + 14.0, y0 + 14.0), shade)
        c.draw(rect_outline(x0, y0, x0 + 14.0, y0 + 14.0, 1.3), DARK)
    outlined_blob(c, [(9.0, 16.5, 3.6), (11.5, 14.5, 2.8)], RED, 1.0)
    c.draw(stroke([(19.0, 25.0), (24.5, 25.0)], 1.6), BLUE)
    c.draw(arrow_head((27.5, 25.0), (1, 0), 3.6, 4.2), BLUE)
    return c


def icon_attach():
    c = Canvas(28, 28)
    # A paper clip: nested U-turns of one wire.
    clip = [(17.0, 8.0), (17.0, 20.0)]
    c.draw(stroke(clip, 2.0), DARK)
    c.draw(arc(13.0, 20.0, 4.0, 2.0, 180, 360, caps=False), DARK)
    c.draw(stroke([(9.0, 20.0), (9.0, 6.0)], 2.0), DARK)
    c.draw(arc(14.0, 6.0, 5.0, 2.0, 0, 180, caps=False), DARK)
    c.draw(stroke([(19.0, 6.0), (19.0, 21.5)], 2.0), DARK)
    c.draw(arc(13.0, 21.5, 6.0, 2.0, 180, 360, caps=False), DARK)
    c.draw(stroke([(7.0, 21.5), (7.0, 11.0)], 2.0), DARK)
    return c


PROCESS_AI_PICTURES = [
    ("bounding_box_large", icon_bounding_box_large), ("fit_box", icon_fit_box),
    ("fit_box_to_mask", icon_fit_box_to_mask), ("cut", icon_cut),
    ("run", icon_run), ("link", icon_link), ("draw_region", icon_draw_region),
    ("set_point", icon_set_point), ("mask", icon_mask), ("img_4D", icon_img_4D), ("attach", icon_attach),
]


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
    ("arrow_left", lambda: icon_arrow("left")), ("arrow_right", lambda: icon_arrow("right")),
    ("arrow_up", lambda: icon_arrow("up")), ("arrow_down", lambda: icon_arrow("down")),
    ("settings_small", icon_settings_small),
]
CANVAS_PICTURES += VIEW_SEGMENT_PICTURES
CANVAS_PICTURES += PROCESS_AI_PICTURES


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
    for name, rgb in SWATCH_COLOURS:
        pics.append(("swatch_" + name, swatch(rgb)))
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
