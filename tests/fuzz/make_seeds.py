#!/usr/bin/env python3
"""Writes the small seed inputs of the fuzz corpus (tests/fuzz/corpus/<harness>/).

Every seed is made here from scratch; the few that need one of our tools
(JPEG and DDZ through txconv, the pack through qvpack, the Ogg stream through
sox) take the tool's path from the command line:

    make_seeds.py BUILD_DIR

Run it again only to renew the seeds; the result is committed.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def put(harness, name, data):
    d = os.path.join(CORPUS, harness)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)
    return os.path.join(d, name)


def pixels(w, h, bpp):
    out = bytearray()
    for y in range(h):
        for x in range(w):
            out += bytes(((x * 60 + y * 7 + c * 40) & 255) for c in range(bpp))
    return bytes(out)


def bmp(w, h, bpp, palette=False):
    row = (w * bpp // 8 + 3) & ~3
    body = bytearray()
    for y in range(h):
        r = pixels(w, 1, bpp // 8) if bpp >= 8 else b""
        body += r + b"\0" * (row - len(r))
    pal = b"".join(bytes(((i * 3) & 255, i, 255 - i, 0)) for i in range(256)) if palette else b""
    off = 14 + 40 + len(pal)
    head = b"BM" + struct.pack("<IHHI", off + len(body), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, 0, len(body), 2835, 2835, 256 if palette else 0, 0)
    return head + info + pal + bytes(body)


def tga(w, h, kind, bpp):
    pal = b""
    cmap = struct.pack("<BHHB", 0, 0, 0, 0)
    if kind == 1:
        pal = b"".join(bytes(((i * 5) & 255, i, 255 - i)) for i in range(256))
        cmap = struct.pack("<BHHB", 1, 0, 256, 24)
    head = bytes([0, 1 if kind == 1 else 0, kind]) + cmap[1:]
    head += struct.pack("<HHHHBB", 0, 0, w, h, bpp, 0x20)
    return head + pal + pixels(w, h, bpp // 8)


def png(w, h, colour, channels):
    raw = b"".join(b"\0" + pixels(w, 1, channels) for _ in range(h))

    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def pnm(magic, w, h, channels):
    return b"%s\n# seed\n%d %d\n255\n" % (magic, w, h) + pixels(w, h, channels)


def dds(w, h, fourcc, levels):
    block = 8 if fourcc == b"DXT1" else 16
    data = bytearray()
    lw, lh = w, h
    for _ in range(levels):
        n = max(1, (lw + 3) // 4) * max(1, (lh + 3) // 4)
        data += bytes((i * 37 + 11) & 255 for i in range(n * block))
        lw, lh = max(1, lw // 2), max(1, lh // 2)
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000 | (0x20000 if levels > 1 else 0)
    head = struct.pack("<7I", 124, flags, h, w, max(1, (w + 3) // 4) * max(1, (h + 3) // 4) * block, 0, levels)
    head += b"\0" * 44
    head += struct.pack("<II4s5I", 32, 0x4, fourcc, 0, 0, 0, 0, 0)
    head += struct.pack("<5I", 0x1000 | (0x400008 if levels > 1 else 0), 0, 0, 0, 0)
    return b"DDS " + head + bytes(data)


def dicom(w, h, samples):
    def el(group, element, vr, value):
        if vr in (b"OB", b"OW", b"OF", b"SQ", b"UT", b"UN"):
            return struct.pack("<HH2sHI", group, element, vr, 0, len(value)) + value
        return struct.pack("<HH2sH", group, element, vr, len(value)) + value

    body = el(0x0002, 0x0010, b"UI", b"1.2.840.10008.1.2.1\0")
    body += el(0x0028, 0x0002, b"US", struct.pack("<H", samples))
    body += el(0x0028, 0x0010, b"US", struct.pack("<H", h))
    body += el(0x0028, 0x0011, b"US", struct.pack("<H", w))
    body += el(0x0028, 0x0100, b"US", struct.pack("<H", 8))
    body += el(0x7FE0, 0x0010, b"OB", pixels(w, h, samples))
    return b"\0" * 128 + b"DICM" + body


def images(build):
    put("image", "bmp24.bmp", bmp(5, 3, 24))
    put("image", "bmp8.bmp", bmp(4, 4, 8, palette=True))
    put("image", "bmp32.bmp", bmp(3, 2, 32))
    put("image", "tga24.tga", tga(4, 3, 2, 24))
    put("image", "tga32.tga", tga(3, 3, 2, 32))
    put("image", "tga8grey.tga", tga(4, 2, 3, 8))
    put("image", "tga8pal.tga", tga(2, 2, 1, 8))
    src = put("image", "png-rgb.png", png(5, 4, 2, 3))
    put("image", "png-rgba.png", png(3, 3, 6, 4))
    put("image", "png-grey.png", png(4, 2, 0, 1))
    put("image", "p6.ppm", pnm(b"P6", 4, 3, 3))
    put("image", "p5.pgm", pnm(b"P5", 3, 3, 1))
    dxt1 = put("image", "dxt1.dds", dds(8, 8, b"DXT1", 4))
    put("image", "dxt3.dds", dds(4, 4, b"DXT3", 1))
    put("image", "dxt5.dds", dds(8, 4, b"DXT5", 2))
    put("image", "grey.dcm", dicom(4, 3, 1))
    put("image", "rgb.dcm", dicom(2, 2, 3))
    txconv = os.path.join(build, "txconv")
    out = os.path.join(CORPUS, "image")
    subprocess.run([txconv, "convert", src, os.path.join(out, "rgb.jpg")], check=True)
    subprocess.run([txconv, "convert", dxt1, os.path.join(out, "dxt1.ddz")], check=True)


def packs(build):
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "dir"))
        with open(os.path.join(tmp, "dir", "text.txt"), "wb") as f:
            f.write(b"first line\nsecond line\r\nlast line without end")
        with open(os.path.join(tmp, "dir", "zeros.bin"), "wb") as f:
            f.write(b"\0" * 300)
        with open(os.path.join(tmp, "dir", "tiny"), "wb") as f:
            f.write(b"x")
        out = os.path.join(CORPUS, "pack")
        os.makedirs(out, exist_ok=True)
        subprocess.run([os.path.join(build, "qvpack"), "create", os.path.join(out, "three.dat"),
                        os.path.join(tmp, "dir")], check=True, stdout=subprocess.DEVNULL)
    # No entries (qvpack makes none such): the header and an empty catalog block.
    z = zlib.compress(b"")
    put("pack", "empty.dat", b"QVPK" + struct.pack("<II", 0, 12) +
        struct.pack("<III", 0, len(z), zlib.crc32(z) & 0xFFFFFFFF) + z)


def texts():
    put("xml", "dialog.xml", b"""<?xml version="1.0"?>
<widgets name="setup" width="320" height="200">
  <window x="0" y="0" w="320" h="200" style="frame">
    <text x="10" y="10" font="DejaVuSans.ttf" size="12">Screen size</text>
    <combo name="mode" x="10" y="30"><item>640x480</item><item>1280x720</item></combo>
    <check name="fullscreen" value="1"/>
    <button name="ok" x="200" y="160">Start</button>
  </window>
</widgets>
""")
    put("xml", "odd.xml", b"<a b='1' c=\"x y\" d=>text<b/><!-- c --></a><<>>\"</")
    put("config", "settings.cfg", b'flag = "true"\nnumber = "42"\nreal = "2.5"\ntext = "hello"\nfunc = "called"\n'
        b'# comment\nbroken line\nnumber="7"\n = "nameless"\n')
    put("config", "phrases.txt", b'Start = "Los"\nCancel = "Abbrechen"\nmissing quote = "x\n')
    put("ife", "two-layers.ife", b"""# two layers
2
0
white.tga
path
background
2
2
0 640 360 0 0 1280 720 0 0 0 255
1000 640 360 1 90 1280 720 255 255 255 0
RT
path
frame
3
1
0 10 10 0 0 100 100 255 0 0 255
500 20 20 2 45 50 50 0 255 0 128
900 30 30 0 0 10 10 0 0 255 0
""")
    put("ife", "image.ife", b"1\n5\nlogo.png\n\nlogo\n1\n2\n-5 1.5e2 -3 0 360 64 64 255 255 255 255\n")
    notes = b"".join(struct.pack("<iBBBB", t, 1, tr, note, 100) for t, tr, note in
                     [(0, 0, 60), (144, 1, 62), (1440, 26, 64), (2880, 27, 65), (15000, 3, 0), (-5, 2, 1)])
    rms = b"".join(struct.pack("<H", (i * 997) & 0xFFFF) for i in range(64))
    put("sync", "tracks.bin", bytes([200]) + rms + notes)
    put("sync", "notes-only.bin", bytes([0]) + notes)


def sync_tracks():
    """The Sync module's readers: an editor's messages (after the two control
    bytes of fuzz_synceditor.cpp) and track files."""
    def be32(v):
        return struct.pack(">I", v)

    def set_key(track, row, value, interp):
        return b"\x00" + be32(track) + be32(row) + struct.pack(">f", value) + bytes([interp])

    session = (set_key(0, 0, 1.0, 1) + set_key(0, 8, 2.5, 2) + set_key(1, 4, -3.0, 3) + set_key(2, 0, 0.0, 0) +
               b"\x01" + be32(0) + be32(8) + b"\x03" + be32(300) + b"\x04\x01" + b"\x04\x00" + b"\x05" +
               set_key(0, 16, 7.0, 1))
    put("synceditor", "session.bin", bytes([0, 10]) + session)
    put("synceditor", "session-in-pieces.bin", bytes([3, 0]) + session)
    put("synceditor", "own-greeting.bin", bytes([5, 1]) + b"hello, demo!" + set_key(1, 2, 0.5, 1))
    put("synceditor", "wrong-greeting.bin", bytes([0, 1]) + b"hello, world" + set_key(1, 2, 0.5, 1))
    # A careless or hostile editor: a flood of saves, keys at descending rows
    # (each before all the others), rows past any show's end and up to the
    # protocol's largest, values no track can draw (0 and less, huge).
    put("synceditor", "hostile-save-flood.bin", bytes([0, 0]) + b"\x05" * 20000)
    put("synceditor", "hostile-descending-keys.bin",
        bytes([0, 0]) + b"".join(set_key(i % 3, 6000 - i, float(i), i % 4) for i in range(6000)))
    put("synceditor", "hostile-rows.bin",
        bytes([7, 0]) + b"\x04\x01" + b"".join(b"\x03" + be32(r) for r in
                                             (5000, 12900000, 13000000, 0x7FFFFFFF, 1110, 1111, 0)) + b"\x04\x00")
    put("synceditor", "hostile-values.bin",
        bytes([0, 0]) + b"".join(set_key(t, 0, v, 0) for t in range(3) for v in (0.0, -0.0, -5.0, 1e-38, 3.4e38, -3.4e38)))
    put("synceditor", "hostile-pause-flips.bin", bytes([1, 0]) + b"\x04\x01\x04\x00" * 500 + b"\x04\x07")

    def track(keys):
        return struct.pack("<I", len(keys)) + b"".join(struct.pack("<ifB", r, v, i) for r, v, i in keys)

    put("synctrack", "three-keys.track", track([(0, 1.0, 1), (8, 2.5, 2), (300, -0.5, 3)]))
    put("synctrack", "no-keys.track", track([]))
    put("synctrack", "step.track", track([(5, 4.0, 0), (6, 3.0, 0)]))


def ogg():
    out = os.path.join(CORPUS, "vorbis")
    os.makedirs(out, exist_ok=True)
    subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", os.path.join(out, "mono.ogg"), "synth", "0.05",
                    "sine", "440"], check=True)
    subprocess.run(["sox", "-n", "-r", "11025", "-c", "2", os.path.join(out, "stereo.ogg"), "synth", "0.1",
                    "sine", "300", "sine", "500"], check=True)


def ogg_crc(page):
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
    return crc


def ogg_page(header_type, granule, serial, sequence, lacing, body):
    page = bytearray(b"OggS" + struct.pack("<BBqIII", 0, header_type, granule, serial, sequence, 0) +
                     bytes([len(lacing)]) + bytes(lacing) + body)
    struct.pack_into("<I", page, 22, ogg_crc(page))
    return bytes(page)


def ogg_claiming(stream, granule):
    """The stream with its one audio page split in two: the first keeps a
    small position, the last claims granule samples (CRCs renewed)."""
    last = stream.rfind(b"OggS")
    _, _, _, serial, sequence, _ = struct.unpack_from("<BBqIII", stream, last + 4)
    count = stream[last + 26]
    lacing = list(stream[last + 27:last + 27 + count])
    body = stream[last + 27 + count:]
    # Cut after the packet that ends nearest the middle of the lacing values.
    ends = [i + 1 for i, v in enumerate(lacing) if v < 255]
    cut = min(ends[:-1], key=lambda e: abs(e - count // 2))
    split = sum(lacing[:cut])
    return (stream[:last] + ogg_page(0, 400, serial, sequence, lacing[:cut], body[:split]) +
            ogg_page(4, granule, serial, sequence + 1, lacing[cut:], body[split:]))


def claims():
    """Inputs whose header claims far more than the bytes after it can hold.

    Each was once read by trusting the claim (allocating for it, or decoding
    it to the end); each is now refused before anything is allocated for it.
    """
    put("ife", "claim-layer-count", b"13330113\n2")
    put("ife", "claim-key-count", b"1\n0\nwhite.tga\n\nlayer\n2000000000\n0\n")

    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)

    def png_claim(w, h, colour, rows):
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(b"\0" * rows, 9)) + chunk(b"IEND", b""))

    put("image", "claim-png-over-budget.png", png_claim(16384, 16384, 0, 16385 * 8))
    put("image", "claim-png-short-data.png", png_claim(8000, 8000, 2, 24001 * 8))
    with open(os.path.join(CORPUS, "image", "rgb.jpg"), "rb") as f:
        jpeg = bytearray(f.read())
    sof = next(i for i in range(len(jpeg) - 1) if jpeg[i] == 0xFF and jpeg[i + 1] in (0xC0, 0xC1, 0xC2))
    struct.pack_into(">HH", jpeg, sof + 5, 8000, 8000)
    put("image", "claim-jpeg-short-data.jpg", bytes(jpeg))
    struct.pack_into(">HH", jpeg, sof + 5, 16384, 16384)
    put("image", "claim-jpeg-over-budget.jpg", bytes(jpeg))
    level = struct.pack("<I", 16 * 16 * 8) + b"\x5a" * (16 * 16 * 8)
    put("image", "claim-ddz-over-budget.ddz", b"QVZ " + struct.pack("<HH4sH", 16384, 16384, b"DXT1", 1) +
        struct.pack("<i", -len(level)) + level)
    with open(os.path.join(CORPUS, "vorbis", "mono.ogg"), "rb") as f:
        put("vorbis", "claim-length.ogg", ogg_claiming(f.read(), 500000000))
    put("widgets", "claim-label-size.xml",
        b'<WINDOW WIDTH="320" HEIGHT="200" TITLE="t"/>\n<LABEL WIDTH="16384" HEIGHT="16384" TITLE="x"/>\n')


if __name__ == "__main__":
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    images(build)
    packs(build)
    texts()
    sync_tracks()
    ogg()
    claims()
