#!/usr/bin/env python3
"""Reads an 8-bit RGB/RGBA/grey PNG and prints or checks its size and light.

  pngcheck.py FILE W H MINLIT [MINHALO]

Exits 0 when FILE is a PNG of W x H pixels with at least MINLIT pixels of a
brightness above 200 and, when given, at least MINHALO pixels between 24 and
200 (the soft light around bright shapes); prints what it found either way.
W or H "-" skips the size check."""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    pos, idat, w = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            w, h, depth, ctype = struct.unpack('>IIBB', body[:10])
            if depth != 8 or ctype not in (0, 2, 6):
                raise ValueError('unsupported PNG type %d/%d' % (depth, ctype))
            channels = {0: 1, 2: 3, 6: 4}[ctype]
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = w * channels
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(h):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, channels, rows


def main():
    path, W, H, minlit = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    minhalo = int(sys.argv[5]) if len(sys.argv) > 5 else None
    w, h, ch, rows = read_png(path)
    lit = halo = 0
    for row in rows:
        for x in range(0, w * ch, ch):
            v = max(row[x:x + min(ch, 3)])
            if v > 200:
                lit += 1
            elif v >= 24:
                halo += 1
    print('%s: %d x %d, %d channels, %d bright pixels, %d dim lit pixels' % (path, w, h, ch, lit, halo))
    ok = (W == '-' or int(W) == w) and (H == '-' or int(H) == h) and lit >= minlit
    if minhalo is not None:
        ok = ok and halo >= minhalo
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
