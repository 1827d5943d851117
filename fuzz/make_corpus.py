#!/usr/bin/env python3
"""Writes the small seed inputs of the fuzz targets into corpus/<target>/.

Files named found-* there are not written here: they are inputs the fuzzers
once crashed on or hung on, kept so that every run tries them again."""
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
put("fuzz_dicom", "tiny.dcm", b"\0" * 128 + b"DICM" + meta + dataset)
