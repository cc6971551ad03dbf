#!/usr/bin/env python3
"""Makes the README's pictures of sheet music again: docs/Air.txt, and the
jig Coleraine as Debian's abcmidi ships it, imported, exported as MusicXML
and rendered by MuseScore 3, trimmed and put on white in grey.

    python3 docs/score_pictures.py [build/zimbela]

writes docs/air.png and docs/jig.png. It needs Debian's musescore3 and
abcmidi (for its example tunes)."""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
COLERAINE = "/usr/share/doc/abcmidi/examples/coleraine.abc"
# (picture, the song, the export's options)
PICTURES = [("air.png", os.path.join(HERE, "Air.txt"), []), ("jig.png", "Coleraine.txt", ["--measure", "1268"])]


def chunks(data):
    at = 8
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        yield data[at + 4:at + 8], data[at + 8:at + 8 + length]
        at += 12 + length


def unfiltered_rows(raw, width, height, bpp):
    """The rows of a PNG's pixels, its filters undone."""
    stride, rows, prev, i = width * bpp, [], bytearray(width * bpp), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b, c = prev[x], prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                nearest = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
                line[x] = (line[x] + nearest) & 255
        rows.append(line)
        prev = line
    return rows


def grey_on_white(source, target):
    """An 8-bit RGBA PNG as an 8-bit grey one, its transparent parts white."""
    with open(source, "rb") as f:
        data = f.read()
    header = next(body for kind, body in chunks(data) if kind == b"IHDR")
    width, height, depth, colour = struct.unpack(">IIBB", header[:10])
    if (depth, colour) != (8, 6):
        sys.exit("%s: not an 8-bit RGBA PNG" % source)
    raw = zlib.decompress(b"".join(body for kind, body in chunks(data) if kind == b"IDAT"))
    out = bytearray()
    for line in unfiltered_rows(raw, width, height, 4):
        out.append(0)
        for x in range(width):
            r, g, b, alpha = line[4 * x:4 * x + 4]
            grey = (r * 299 + g * 587 + b * 114) // 1000
            out.append((grey * alpha + 255 * (255 - alpha)) // 255)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(target, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(out), 9)) + chunk(b"IEND", b""))


def main():
    zimbela = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/zimbela")
    with tempfile.TemporaryDirectory(prefix="zimbela-pictures-") as d:
        env = dict(os.environ, HOME=d, XDG_RUNTIME_DIR=d, QT_QPA_PLATFORM="offscreen")
        subprocess.run([zimbela, "--import", COLERAINE, "Coleraine.txt"], cwd=d, env=env, check=True)
        for picture, song, options in PICTURES:
            subprocess.run([zimbela, "--export", "score.musicxml", song] + options, cwd=d, env=env, check=True)
            subprocess.run(["mscore3", "-T", "10", "-r", "110", "-o", "score.png", "score.musicxml"], cwd=d, env=env,
                           check=True, capture_output=True)
            grey_on_white(os.path.join(d, "score-1.png"), os.path.join(HERE, picture))
            os.remove(os.path.join(d, "score-1.png"))
            print("docs/" + picture)


if __name__ == "__main__":
    main()
