#!/usr/bin/env python3
"""Packs the program's PNG images into one Windows icon (.ico), each kept as PNG
(Windows Vista and later read those), and adds the smaller sizes Windows asks for
(16, 48 and 64 pixels: title bars, Explorer, the Alt-Tab list), scaled down from the largest
image by averaging, alpha premultiplied so that edges do not darken.

    make_ico.py <out.ico> <image.png>...

The images must be 8-bit RGBA, not interlaced, as the icons/ folder's are.
"""
import struct
import sys
import zlib

SCALED_SIZES = (16, 48, 64)


def chunks(data):
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def decode(data):
    """(width, height, rows of RGBA bytes) of an 8-bit RGBA PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG file")
    header = dict(chunks(data))[b"IHDR"]
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if (depth, colour, interlace) != (8, 6, 0):
        raise SystemExit("only 8-bit RGBA PNG images without interlacing are packed")
    raw = zlib.decompress(b"".join(body for kind, body in chunks(data) if kind == b"IDAT"))
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up = previous[x]
            corner = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - corner
                pa, pb, pc = abs(guess - left), abs(guess - up), abs(guess - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def encode(width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def scaled(width, height, rows, size):
    """`size` x `size` rows, each pixel the average of the source pixels it covers."""
    out = []
    for y in range(size):
        y0, y1 = y * height // size, max((y + 1) * height // size, y * height // size + 1)
        line = bytearray()
        for x in range(size):
            x0, x1 = x * width // size, max((x + 1) * width // size, x * width // size + 1)
            r = g = b = a = 0
            for sy in range(y0, y1):
                row = rows[sy]
                for sx in range(x0, x1):
                    pr, pg, pb, pa = row[sx * 4:sx * 4 + 4]
                    r, g, b, a = r + pr * pa, g + pg * pa, b + pb * pa, a + pa
            count = (y1 - y0) * (x1 - x0)
            if a == 0:
                line += b"\x00\x00\x00\x00"
            else:
                line += bytes((round(r / a), round(g / a), round(b / a), round(a / count)))
        out.append(bytes(line))
    return out


def main():
    out, *inputs = sys.argv[1:]
    images = {}
    for path in inputs:
        with open(path, "rb") as f:
            data = f.read()
        width, height, rows = decode(data)
        if width != height or width > 256:
            raise SystemExit(f"{path}: icons hold square images of at most 256 pixels")
        images[width] = (data, rows)
    largest = max(images)
    for size in SCALED_SIZES:
        if size not in images and size < largest:
            rows = scaled(largest, largest, images[largest][1], size)
            images[size] = (encode(size, size, rows), rows)
    ordered = sorted(images)
    header = struct.pack("<HHH", 0, 1, len(ordered))
    offset = len(header) + 16 * len(ordered)
    entries = b""
    for size in ordered:
        data = images[size][0]
        # 256 is written as 0 in the one-byte fields.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(header + entries + b"".join(images[size][0] for size in ordered))


if __name__ == "__main__":
    main()
