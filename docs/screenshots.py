#!/usr/bin/env python3
"""Makes the README's screenshots again: the editor in Japanese and in
English, each in a real xterm (256 colours, an 80 x 25 window) under a
virtual X server, with keys sent by xdotool and the window taken with xwd.

    python3 docs/screenshots.py [build/zimbela]

writes docs/editor_ja.png and docs/editor_en.png. It needs Debian's xvfb,
xterm, xdotool, x11-apps (xwd), fonts-dejavu-core and fonts-vlgothic (the
Japanese characters); it names the packages that are missing."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = {"Xvfb": "xvfb", "xterm": "xterm", "xdotool": "xdotool", "xwd": "x11-apps", "fc-list": "fontconfig"}
# The Latin and ambiguous-width glyphs from DejaVu Sans Mono, one column
# wide as the program writes them here; the Japanese from VL Gothic.
FONT, WIDE_FONT = "DejaVu Sans Mono", "VL Gothic"
FONT_PACKAGES = {FONT: "fonts-dejavu-core", WIDE_FONT: "fonts-vlgothic"}
# A melody of a few bars, with a rest and a repeat mark, so the staff has
# notes on both staves, bar lines, the counters and the note columns.
SONG = (" 67 240 69 240 71 480 67 480\n 72 480 71 240 69 240 67 960\n"
        " -2 2 64 480 0 480 62 480\n 60 960 55 480 59 480\n")
# (file, ZIMBELA_LANGUAGE)
SHOTS = [("editor_ja.png", "ja"), ("editor_en.png", "en")]


def missing_tools():
    missing = sorted({pkg for tool, pkg in TOOLS.items() if shutil.which(tool) is None})
    if shutil.which("fc-list"):
        for font, package in FONT_PACKAGES.items():
            if not subprocess.run(["fc-list", font], capture_output=True, text=True).stdout.strip():
                missing.append(package)
    return missing


def start_x_server():
    """Xvfb on a display of its own choosing; returns (process, display)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        raise SystemExit("screenshots: Xvfb did not start")
    return server, ":" + number


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=20).stdout.strip()


def xwd_to_png(xwd, path):
    """An xwd dump of a 24-bit TrueColor window (ZPixmap, 32 bits a pixel)
    written as an RGB PNG."""
    header_size, version, pixmap_format, depth, width, height = struct.unpack(">6I", xwd[:24])
    (byte_order, _unit, _bit_order, _pad, bits_per_pixel, line_bytes, _class,
     red_mask, green_mask, blue_mask) = struct.unpack(">10I", xwd[28:68])
    colours = struct.unpack(">I", xwd[76:80])[0]
    if version != 7 or pixmap_format != 2 or bits_per_pixel != 32 or depth < 24:
        raise SystemExit("screenshots: xwd gave a format this script does not read")
    pixels = xwd[header_size + 12 * colours:]
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [(m, shift(m)) for m in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        line = pixels[y * line_bytes:y * line_bytes + 4 * width]
        values = struct.unpack(order + "%dI" % width, line)
        row = bytearray(b"\0")
        for v in values:
            row += bytes(((v & m) >> s) & 0xFF for m, s in shifts)
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def take(zimbela, display, language, path):
    work = tempfile.mkdtemp(prefix="zimbela-shot-")
    try:
        with open(os.path.join(work, "ZIMBELA.TXT"), "w") as f:
            f.write(SONG)
        env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8", LC_ALL="C.UTF-8", ZIMBELA_LANGUAGE=language)
        for name in ("LANGUAGE", "LC_MESSAGES", "ZIMBELA_AMBIGUOUS"):
            env.pop(name, None)
        term = subprocess.Popen(["xterm", "-geometry", "80x25", "-fa", FONT, "-fd", WIDE_FONT, "-fs", "12", "-tn", "xterm-256color",
                                 "-bg", "black", "-fg", "white", "-b", "0", "+sb", "-T", "zimbela",
                                 "-e", zimbela], cwd=work, env=env)
        try:
            window = ""
            for _ in range(100):
                window = xdotool(env, "search", "--sync", "--pid", str(term.pid)).split("\n")[-1]
                if window:
                    break
                time.sleep(0.1)
            if not window:
                raise SystemExit("screenshots: xterm's window did not appear")
            xdotool(env, "windowfocus", "--sync", window)
            time.sleep(2.0)  # the title screen
            xdotool(env, "key", "space")
            time.sleep(1.5)  # the song is loaded and the editor drawn
            for key in ("Right", "Right", "Right", "Right", "Right"):
                xdotool(env, "key", key)
                time.sleep(0.15)
            time.sleep(1.0)
            dump = subprocess.run(["xwd", "-silent", "-id", window], env=env, capture_output=True,
                                  timeout=20).stdout
            xwd_to_png(dump, path)
            xdotool(env, "key", "Escape")
            term.wait(timeout=10)
        finally:
            if term.poll() is None:
                term.kill()
                term.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    zimbela = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "zimbela"))
    if not os.access(zimbela, os.X_OK):
        raise SystemExit("screenshots: no program at %s (build it first: ./make.sh build)" % zimbela)
    missing = missing_tools()
    if missing:
        raise SystemExit("screenshots: needs the Debian packages " + " ".join(missing) +
                         " (apt-get install " + " ".join(missing) + ")")
    server, display = start_x_server()
    try:
        for name, language in SHOTS:
            path = os.path.join(HERE, name)
            take(zimbela, display, language, path)
            print("screenshots: wrote", os.path.relpath(path))
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
