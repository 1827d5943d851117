#!/usr/bin/env python3
"""Writes the small seed inputs of the fuzz targets into corpus/<target>/.

Files named found-* there are not written here: they are inputs the fuzzers
once crashed on or hung on, kept so that every run tries them again. Nor are
the DICOM slices of each transfer syntax in corpus/fuzz_dicom_here,
corpus/fuzz_image_open_here (after the byte that picks their name) and
corpus/fuzz_dicom_header (syntax-*): the unit test
DicomTransferSyntaxes.EveryStoredFormOpensInTheReaderAsWritten writes them
with the DICOM toolkits' own encoders into the folder VEXALO_FUZZ_SEEDS names."""
import gzip
import json
import os
import struct
import zlib

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def bmp(width, height, levels=1):
    # A pyramid file: a 24-bit BMP header whose pixel sizes are stored in the
    # resolution fields, then the levels one after the other, halved each time.
    stride = (3 * width + 3) // 4 * 4
    pixels = bytes((x * 7 + y * 3) % 256 for y in range(height) for x in range(stride))
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 1000, 1000, 0, 0)
    return header + info + pixels


put("fuzz_pyramid_bmp", "small.p.bmp", bmp(4, 3))
put("fuzz_pyramid_bmp", "odd.p.bmp", bmp(5, 2))

# DXA: a 516-byte header, then little-endian int16 samples.
dxa = bytearray(516)
struct.pack_into("<hh", dxa, 0, 4, 3)
put("fuzz_dxa", "scan.img", bytes(dxa) + struct.pack("<12h", *range(12)))

# Mesh data: the first byte chooses the mesh; then the file.
put("fuzz_mesh_data", "values.data", bytes([6]) + struct.pack("<i", 6) + struct.pack("<6d", 0, 1, 2, 3, 4, 5))

ascii_stl = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n"
put("fuzz_mesh_open", "ascii.stl", bytes([1]) + ascii_stl.encode())
binary_stl = b"\0" * 80 + struct.pack("<I", 1) + struct.pack("<12fH", 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0)
put("fuzz_mesh_open", "binary.stl", bytes([1]) + binary_stl)
put("fuzz_mesh_open", "tri.obj", bytes([2]) + b"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
put("fuzz_mesh_open", "tri.ply", bytes([3]) + b"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
    b"property float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
    b"0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n")
put("fuzz_mesh_open", "tri.vtp", bytes([4]) + b'<?xml version="1.0"?>\n<VTKFile type="PolyData" version="0.1">'
    b'<PolyData><Piece NumberOfPoints="3" NumberOfPolys="1"><Points><DataArray type="Float32" '
    b'NumberOfComponents="3" format="ascii">0 0 0 1 0 0 0 1 0</DataArray></Points><Polys><DataArray '
    b'type="Int32" Name="connectivity" format="ascii">0 1 2</DataArray><DataArray type="Int32" '
    b'Name="offsets" format="ascii">3</DataArray></Polys></Piece></PolyData></VTKFile>\n')
put("fuzz_mesh_open", "tri.wrl", bytes([5]) + b"#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate "
    b"{ point [ 0 0 0, 1 0 0, 0 1 0 ] } coordIndex [ 0 1 2 -1 ] } }\n")

put("fuzz_section_list", "list.txt", "/data/s1.p.bmp 0 0 0 1 1\n/data/s2.p.bmp 1.5 -2 0.1 1 1\n\n/data/10.bmp\n")
put("fuzz_config", "init.ini", "WORKING_FOLDER=/home/u/work\nMONAI_URL=http://127.0.0.1:8000\nSYSTEM_PROMPT=a\\nb\\x20\n")

def wav(channels, rate, bits, frames):
    data = bytes(frames * channels * bits // 8)
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body

put("fuzz_wav", "mono16.wav", wav(1, 16000, 16, 20))
put("fuzz_wav", "stereo8.wav", wav(2, 8000, 8, 10))

put("fuzz_ai_replies", "catalogue.json", json.dumps({"models": {"seg": {"type": "segmentation", "labels": {"a": 1}}}}))
put("fuzz_ai_replies", "init.json", json.dumps({"message": "ok", "capabilities": {"frames": 3, "prompts": ["point"]}}))
put("fuzz_ai_replies", "status.json", json.dumps({"status": "running", "message": "x"}))
put("fuzz_ai_replies", "prediction.json", '{"width":2,"height":2,"pixels":[0,1,255,300]}')
put("fuzz_ai_replies", "labels.bin", "x-width: 2\nx-height: 1\n\x01\x00\x02\x01")

put("fuzz_chat", "reply.json", json.dumps({"response": "hello", "audio": "UklGRg=="}))
put("fuzz_chat", "stream.txt", "event: text\ndata: {\"text\": \"hi\"}\n\nevent: audio\ndata: {\"audio\": \"UklGRg==\"}\n\n"
    "event: done\ndata: {}\n\n")

put("fuzz_dicom_text", "tags.txt", "0\\33.3\\33.3\n33.3\n\n3\n\n0.5\\0.5\n1.0\n1.2\n0\\0\\-10.5\n-10.5\n\n1\\0\\0\\0\\1\\0\n")
put("fuzz_geojson", "mask.bin", bytes([6, 5]) + bytes([0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 1, 2, 0,
                                                          0, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0]))

def nifti(dims, datatype=16, bitpix=32, pixdim=(1.0, 1.0, 1.0)):
    header = bytearray(348)
    struct.pack_into("<i", header, 0, 348)
    struct.pack_into("<8h", header, 40, len(dims), *dims, *([1] * (7 - len(dims))))
    struct.pack_into("<hh", header, 70, datatype, bitpix)
    struct.pack_into("<8f", header, 76, 1.0, *pixdim, *([1.0] * (7 - len(pixdim))))
    struct.pack_into("<f", header, 108, 352.0)
    struct.pack_into("<f", header, 112, 1.0)
    header[344:348] = b"n+1\0"
    count = 1
    for d in dims:
        count *= d
    return bytes(header) + b"\0" * 4 + bytes(count * bitpix // 8)

put("fuzz_image_open", "volume.nii", bytes([0]) + nifti((3, 2, 2)))
put("fuzz_image_open", "volume.mha", bytes([1]) + b"ObjectType = Image\nNDims = 3\nDimSize = 2 2 2\n"
    b"ElementSpacing = 1 1 2\nElementType = MET_UCHAR\nElementDataFile = LOCAL\n" + bytes(range(8)))
put("fuzz_image_open", "volume.nrrd", bytes([2]) + b"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 2 2 2\n"
    b"encoding: raw\nspacings: 1 1 1\n\n" + bytes(range(8)))
put("fuzz_image_open", "volume.vtk", bytes([3]) + b"# vtk DataFile Version 3.0\nv\nASCII\nDATASET STRUCTURED_POINTS\n"
    b"DIMENSIONS 2 2 1\nSPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 4\nSCALARS s unsigned_char 1\n"
    b"LOOKUP_TABLE default\n0 1 2 3\n")
def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(range(width)) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
put("fuzz_image_open", "picture.png", bytes([0]) + png(4, 3))

# A DICOM file of the smallest kind: preamble, "DICM", a meta group and a tiny image.
def element(group, elem, vr, value):
    if vr in (b"OB", b"OW", b"SQ", b"UN", b"UT"):
        return struct.pack("<HH", group, elem) + vr + b"\0\0" + struct.pack("<I", len(value)) + value
    return struct.pack("<HH", group, elem) + vr + struct.pack("<H", len(value)) + value
def text(s):
    b = s.encode()
    return b + (b" " if len(b) % 2 else b"")
def uid(s):
    b = s.encode()
    return b + (b"\0" if len(b) % 2 else b"")
meta_body = (element(0x0002, 0x0001, b"OB", b"\0\1") + element(0x0002, 0x0002, b"UI", uid("1.2.840.10008.5.1.4.1.1.7"))
             + element(0x0002, 0x0003, b"UI", uid("1.2.3.4")) + element(0x0002, 0x0010, b"UI", uid("1.2.840.10008.1.2.1")))
meta = element(0x0002, 0x0000, b"UL", struct.pack("<I", len(meta_body))) + meta_body
dataset = (element(0x0008, 0x0016, b"UI", uid("1.2.840.10008.5.1.4.1.1.7")) + element(0x0008, 0x0018, b"UI", uid("1.2.3.4"))
           + element(0x0008, 0x0060, b"CS", text("OT")) + element(0x0020, 0x000D, b"UI", uid("1.2.3"))
           + element(0x0020, 0x000E, b"UI", uid("1.2.3.5")) + element(0x0028, 0x0002, b"US", struct.pack("<H", 1))
           + element(0x0028, 0x0004, b"CS", text("MONOCHROME2")) + element(0x0028, 0x0010, b"US", struct.pack("<H", 2))
           + element(0x0028, 0x0011, b"US", struct.pack("<H", 2)) + element(0x0028, 0x0100, b"US", struct.pack("<H", 8))
           + element(0x0028, 0x0101, b"US", struct.pack("<H", 8)) + element(0x0028, 0x0102, b"US", struct.pack("<H", 7))
           + element(0x0028, 0x0103, b"US", struct.pack("<H", 0)) + element(0x7FE0, 0x0010, b"OW", bytes(4)))
tiny = b"\0" * 128 + b"DICM" + meta + dataset
# fuzz_dicom: an even first byte reads one file, an odd one a folder of the parts between marks.
put("fuzz_dicom", "tiny.dcm", b"\0" + tiny)
put("fuzz_dicom_header", "tiny.dcm", tiny)


def sequence(group, elem, items):
    body = b"".join(struct.pack("<HHI", 0xFFFE, 0xE000, len(item)) + item for item in items)
    return element(group, elem, b"SQ", body)


def ds(*values):
    return text("\\".join(repr(float(v)).rstrip("0").rstrip(".") if v != int(v) else str(int(v)) for v in values))


def dicom_file(sop_uid, series_uid, rows, columns, frames=1, extra=b"", pixels=None):
    """A little-endian explicit-VR image file; `extra` goes after the image
    module's elements, which must sort before group 0x7FE0."""
    body = (element(0x0002, 0x0001, b"OB", b"\0\1") + element(0x0002, 0x0002, b"UI", uid("1.2.840.10008.5.1.4.1.1.7"))
            + element(0x0002, 0x0003, b"UI", uid(sop_uid)) + element(0x0002, 0x0010, b"UI", uid("1.2.840.10008.1.2.1")))
    head = element(0x0002, 0x0000, b"UL", struct.pack("<I", len(body))) + body
    count = rows * columns * frames
    data = (element(0x0008, 0x0016, b"UI", uid("1.2.840.10008.5.1.4.1.1.7")) + element(0x0008, 0x0018, b"UI", uid(sop_uid))
            + element(0x0008, 0x0060, b"CS", text("CT")) + element(0x0020, 0x000D, b"UI", uid("1.2.3"))
            + element(0x0020, 0x000E, b"UI", uid(series_uid)) + extra)
    image = (element(0x0028, 0x0002, b"US", struct.pack("<H", 1)) + element(0x0028, 0x0004, b"CS", text("MONOCHROME2"))
             + (element(0x0028, 0x0008, b"IS", text(str(frames))) if frames > 1 else b"")
             + element(0x0028, 0x0010, b"US", struct.pack("<H", rows)) + element(0x0028, 0x0011, b"US", struct.pack("<H", columns))
             + element(0x0028, 0x0030, b"DS", ds(0.5, 0.75))
             + element(0x0028, 0x0100, b"US", struct.pack("<H", 16)) + element(0x0028, 0x0101, b"US", struct.pack("<H", 16))
             + element(0x0028, 0x0102, b"US", struct.pack("<H", 15)) + element(0x0028, 0x0103, b"US", struct.pack("<H", 1)))
    voxels = pixels if pixels is not None else struct.pack("<%dh" % count, *[(i * 37) % 200 - 100 for i in range(count)])
    return b"\0" * 128 + b"DICM" + head + data + image + element(0x7FE0, 0x0010, b"OW", voxels)


def plane(position, orientation=(1, 0, 0, 0, 1, 0), location=None):
    out = element(0x0020, 0x0032, b"DS", ds(*position)) + element(0x0020, 0x0037, b"DS", ds(*orientation))
    if location is not None:
        out += element(0x0020, 0x1041, b"DS", ds(location))
    return out


MARK = b"\xff\xfeNEXT"
# A series of three slices, given out of order, tilted about the x axis.
tilt = (1, 0, 0, 0, 0.8, -0.6)
series = [dicom_file("1.2.3.5.%d" % k, "1.2.3.5", 2, 3, extra=plane((-5, 0.6 * z, 0.8 * z), tilt, z)
                     + element(0x0020, 0x0013, b"IS", text(str(k))))
          for k, z in ((2, 2.5), (1, 0.0), (3, 5.0))]
put("fuzz_dicom", "series.dcm", b"\1" + MARK.join(series))
put("fuzz_dicom_series", "series.dcm", MARK.join(series))
# Two time points of two slices, interleaved, with cardiac image counts.
timed = [dicom_file("1.2.3.6.%d" % k, "1.2.3.6", 2, 2, extra=plane((0, 0, z), location=z)
                    + element(0x0018, 0x1090, b"IS", text("2")))
         for k, z in enumerate((0.0, 0.0, 3.0, 3.0))]
put("fuzz_dicom_series", "timed.dcm", MARK.join(timed))
# Multi-frame files: frames placed by a grid frame offset vector, out of
# order; and an enhanced file whose frames are placed by their functional groups.
grid = dicom_file("1.2.3.7", "1.2.3.7", 2, 2, frames=3,
                  extra=plane((1, 2, 3), (0, 1, 0, 0, 0, -1)) + element(0x3004, 0x000C, b"DS", ds(4, 0, 2)))
put("fuzz_dicom", "frames.dcm", b"\0" + grid)
put("fuzz_dicom_header", "frames.dcm", grid)
shared = sequence(0x5200, 0x9229, [sequence(0x0020, 0x9116, [element(0x0020, 0x0037, b"DS", ds(1, 0, 0, 0, 1, 0))])
                                   + sequence(0x0028, 0x9110, [element(0x0018, 0x0050, b"DS", ds(2))
                                                               + element(0x0028, 0x0030, b"DS", ds(0.5, 0.5))])])
per_frame = sequence(0x5200, 0x9230, [sequence(0x0020, 0x9113, [element(0x0020, 0x0032, b"DS", ds(0, 0, z))])
                                      for z in (6, 0, 3)])
enhanced = dicom_file("1.2.3.8", "1.2.3.8", 2, 2, frames=3, extra=shared + per_frame)
put("fuzz_dicom", "enhanced.dcm", b"\0" + enhanced)
put("fuzz_dicom_header", "enhanced.dcm", enhanced)

# fuzz_image_header: the first byte picks the name (0 .nii, 1 .nii.gz, 3 .mha,
# 5 .nrrd, 6 .vtk, 7 .png, 8 .raw.gz); with its top bit set, a stub header follows.
put("fuzz_image_header", "volume.nii", bytes([0]) + nifti((3, 2, 2)))
put("fuzz_image_header", "volume.nii.gz", bytes([1]) + gzip.compress(nifti((2, 2, 3), datatype=4, bitpix=16), mtime=0))
put("fuzz_image_header", "volume.mha", bytes([3]) + b"ObjectType = Image\nNDims = 3\nDimSize = 2 2 2\n"
    b"ElementSpacing = 1 1 2\nElementType = MET_UCHAR\nElementDataFile = LOCAL\n" + bytes(range(8)))
put("fuzz_image_header", "packed.mha", bytes([3]) + b"ObjectType = Image\nNDims = 3\nDimSize = 2 2 2\n"
    b"TransformMatrix = 0 1 0 -1 0 0 0 0 1\nElementType = MET_SHORT\nCompressedData = True\n"
    b"ElementDataFile = LOCAL\n" + zlib.compress(bytes(16)))
put("fuzz_image_header", "volume.nrrd", bytes([5]) + b"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 2 2 2\n"
    b"encoding: raw\nspacings: 1 1 1\n\n" + bytes(range(8)))
put("fuzz_image_header", "packed.nrrd", bytes([5]) + b"NRRD0004\ntype: float\ndimension: 4\nsizes: 2 2 1 3\n"
    b"encoding: gzip\n\n" + gzip.compress(bytes(48), mtime=0))
put("fuzz_image_header", "volume.vtk", bytes([6]) + b"# vtk DataFile Version 3.0\nv\nASCII\nDATASET STRUCTURED_POINTS\n"
    b"DIMENSIONS 2 2 1\nSPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 4\nSCALARS s unsigned_char 1\n"
    b"LOOKUP_TABLE default\n0 1 2 3\n")
put("fuzz_image_header", "picture.png", bytes([7]) + png(4, 3))
put("fuzz_image_header", "two-members.gz", bytes([8]) + gzip.compress(b"abc", mtime=0) + gzip.compress(b"def", mtime=0))
# A stub header: 3 axes of 2, 3 and 4 RGB bytes, then a file of that many voxels, gzipped.
put("fuzz_image_header", "stub.nii.gz", bytes([0x81, 3, 1 + 5 * 0, 3, 1]) + struct.pack("<3Q", 2, 3, 4)
    + gzip.compress(nifti((2, 3, 4), datatype=128, bitpix=24), mtime=0))

put("fuzz_image_open", "picture-named.png", bytes([8]) + png(4, 3))
put("fuzz_image_open", "volume.nii.gz", bytes([5]) + gzip.compress(nifti((2, 2, 3), datatype=4, bitpix=16), mtime=0))
put("fuzz_image_open", "tiny.dcm", bytes([7]) + tiny)
put("fuzz_image_open", "series4d.nrrd", bytes([2]) + b"NRRD0004\ntype: uint8\ndimension: 4\nsizes: 2 2 1 3\n"
    b"encoding: raw\n\n" + bytes(range(12)))

# fuzz_mesh_checks: the first byte is the point count; then the points' bytes
# and four cell lists (count, damage kind, then corners and ids per cell).
# With the first byte's top bit set, the rest is a file for the checks before the reader.
square = bytes([4]) + bytes([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0])
put("fuzz_mesh_checks", "square.bin", square + bytes([0, 0]) + bytes([1, 0, 2, 0, 2]) + bytes([2, 0, 3, 0, 1, 2, 3, 0, 2, 3])
    + bytes([0, 0]) + bytes([0]))
put("fuzz_mesh_checks", "strip.bin", square + bytes([1, 0, 1, 3]) + bytes([0, 0]) + bytes([0, 0]) + bytes([1, 0, 4, 0, 1, 3, 2])
    + bytes([2]))
put("fuzz_mesh_checks", "past-points.bin", square + bytes([0, 0, 0, 0]) + bytes([1, 2, 3, 0, 1, 9]) + bytes([0, 0, 1]))
put("fuzz_mesh_checks", "binary.stl", bytes([0x80]) + binary_stl)
put("fuzz_mesh_checks", "tri.ply", bytes([0x81]) + b"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
    b"property float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
    b"0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n")


def tiff(width, height, tile=None, samples=3):
    """A little-endian TIFF of 8-bit samples, in strips or (with `tile`) in tiles."""
    entries = []
    pixels = bytes((x * 40 + y * 20 + s * 7) % 256 for y in range(height) for x in range(width) for s in range(samples))
    if tile:
        across, down = -(-width // tile), -(-height // tile)
        blocks = []
        for ty in range(down):
            for tx in range(across):
                block = bytearray(tile * tile * samples)
                for y in range(tile):
                    for x in range(tile):
                        sx, sy = tx * tile + x, ty * tile + y
                        if sx < width and sy < height:
                            at = (sy * width + sx) * samples
                            block[(y * tile + x) * samples:(y * tile + x + 1) * samples] = pixels[at:at + samples]
                blocks.append(bytes(block))
    else:
        blocks = [pixels]
    count = 10 + (2 if tile else 2) + 1
    header_size = 8 + 2 + count * 12 + 4
    extra = b""
    def at_extra(data):
        nonlocal extra
        place = header_size + len(extra)
        extra += data
        return place
    bits = at_extra(struct.pack("<%dH" % samples, *([8] * samples))) if samples > 2 else None
    data_start = header_size + len(extra) + 8 * len(blocks) + 8
    offsets, place = [], data_start
    for b in blocks:
        offsets.append(place)
        place += len(b)
    offset_at = at_extra(struct.pack("<%dI" % len(blocks), *offsets))
    counts_at = at_extra(struct.pack("<%dI" % len(blocks), *[len(b) for b in blocks]))
    def entry(tag, kind, n, value):
        return struct.pack("<HHI", tag, kind, n) + struct.pack("<I", value)
    def short(tag, value):
        return struct.pack("<HHIHH", tag, 3, 1, value, 0)
    def one_or_many(tag, values_at, n):
        return entry(tag, 4, n, values_at if n > 1 else offsets[0] if tag in (273, 324) else blocks and len(blocks[0]))
    entries = [entry(256, 4, 1, width), entry(257, 4, 1, height),
               entry(258, 3, samples, bits) if bits else short(258, 8),
               short(259, 1), short(262, 2 if samples == 3 else 1)]
    if tile:
        entries += [one_or_many(324, offset_at, len(blocks))]
    else:
        entries += [one_or_many(273, offset_at, len(blocks))]
    entries += [short(277, samples)]
    if not tile:
        entries += [entry(278, 4, 1, height), one_or_many(279, counts_at, len(blocks))]
    entries += [short(284, 1)]
    if tile:
        entries += [short(322, tile), short(323, tile), one_or_many(325, counts_at, len(blocks))]
    entries.sort(key=lambda e: struct.unpack("<H", e[:2])[0])
    ifd = struct.pack("<H", len(entries)) + b"".join(entries) + struct.pack("<I", 0)
    head = b"II*\0" + struct.pack("<I", 8)
    body = head + ifd
    # Place the extra data right after the directory, as the offsets above assumed.
    body = body + b"\0" * (header_size - len(body)) if len(body) < header_size else body
    out = body[:header_size] + extra
    out += b"\0" * (data_start - len(out))
    return out + b"".join(blocks)


# fuzz_slide: 0 .svs, 1 .tif (a generic tiled TIFF is a slide), ...
put("fuzz_slide", "tiled.tif", bytes([1]) + tiff(20, 12, tile=16))
put("fuzz_slide", "strips.svs", bytes([0]) + tiff(6, 4))
# fuzz_picture: 0 .png, 2 .bmp, 3 .ppm, 4 .tif, 6 .pgm.
put("fuzz_picture", "picture.png", bytes([0]) + png(4, 3))
put("fuzz_picture", "picture.bmp", bytes([2]) + bmp(4, 3))
put("fuzz_picture", "picture.ppm", bytes([3]) + b"P6\n3 2\n255\n" + bytes(range(18)))
put("fuzz_picture", "picture.pgm", bytes([6]) + b"P5\n3 2\n255\n" + bytes(range(6)))
put("fuzz_picture", "picture.tif", bytes([4]) + tiff(5, 3))
# fuzz_video: 0 .y4m, raw 4:2:0 frames behind a one-line header.
y4m = b"YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420jpeg\n" + b"".join(b"FRAME\n" + bytes([16 + 40 * f] * 8 + [128] * 4)
                                                         for f in range(3))
put("fuzz_video", "frames.y4m", bytes([0]) + y4m)
# The same frames with zeros after them, from which the container reckons a
# hundred frames that are not there.
put("fuzz_video", "stated.y4m", bytes([0]) + y4m + bytes(1800))

# fuzz_dicom_folder: the first byte is the number of files less one; then per
# file the bytes its values are taken from (see fuzz_dicom_folder.cpp): kind
# (SOP class, series, transfer syntax), which tags are present, more tags,
# the instance number, the tags' values, rows, columns, frames.
def num(v, scale=0):
    return bytes([scale]) + struct.pack("b", v)


def nums(*values):
    return bytes([0]) + b"".join(num(v) for v in values)


def folder_file(instance, z, kind=0, orientation=0, more=0, tail=b""):
    return (bytes([kind, 1 | 2 | 4 | 8, more]) + struct.pack("b", instance) + nums(3, -2, z) + bytes([orientation])
            + num(z) + nums(1, 2) + bytes([2, 3, 0]) + tail)


# Three slices of one series, out of order; two series in one folder, one of
# them implicit VR and tilted; the last file of a series cut short.
put("fuzz_dicom_folder", "axial.bin", bytes([2]) + b"".join(folder_file(k, z) for k, z in ((2, 4), (0, 0), (1, 2))))
put("fuzz_dicom_folder", "two-series.bin", bytes([3]) + folder_file(1, 0) + folder_file(2, 2)
    + folder_file(1, 0, kind=8 | 64, orientation=1) + folder_file(2, 5, kind=8 | 64, orientation=1))
put("fuzz_dicom_folder", "cut.bin", bytes([1]) + folder_file(1, 0) + folder_file(2, 2, more=128, tail=bytes([3])))
# A dose grid of three frames placed by its offset vector, scaled by 0.25.
put("fuzz_dicom_folder", "dose.bin", bytes([0]) + bytes([2, 1 | 2 | 8, 0, 1]) + nums(0, 0, 0) + bytes([0]) + nums(1, 1)
    + bytes([1, 1, 2 | 32 | 64]) + num(0) + num(2) + num(4) + num(1, 2))
# Two time points of two slices, interleaved, with a cardiac image count.
put("fuzz_dicom_folder", "timed.bin", bytes([3]) + b"".join(
    bytes([0, 1 | 8 | 64, 0, k]) + nums(0, 0, z) + nums(1, 1) + struct.pack("b", 2) + bytes([1, 2, 0])
    for k, z in enumerate((0, 0, 3, 3))))
