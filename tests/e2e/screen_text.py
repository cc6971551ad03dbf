"""The text of captured screens: the grid of 80 x 25, the columns a row takes
where the terminal draws the East Asian ambiguous characters one or two
columns wide (and the private locales that make tmux draw them two wide, or
give a program another codeset), expected screens read from screens/*.txt
and the differences shown."""

import atexit
import difflib
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unicodedata

ROWS = 25
COLUMNS = 80


# --- private locales ---------------------------------------------------------

def _ambiguous_wide_charmap(path):
    """The UTF-8 charmap with every East Asian ambiguous character that it
    does not list already given width 2."""
    with gzip.open("/usr/share/i18n/charmaps/UTF-8.gz", "rt", encoding="utf-8", errors="replace") as f:
        text = f.read()
    head, rest = text.split("\nWIDTH\n", 1)
    widths, tail = rest.split("\nEND WIDTH\n", 1)
    listed = set()
    for line in widths.splitlines():
        m = re.match(r"<U([0-9A-F]+)>(?:\.\.\.<U([0-9A-F]+)>)?\s+\d", line)
        if m:
            first = int(m.group(1), 16)
            listed.update(range(first, int(m.group(2) or m.group(1), 16) + 1))
    wide = ["<U%04X> 2" % c if c < 0x10000 else "<U%08X> 2" % c for c in range(0x110000)
            if c not in listed and unicodedata.east_asian_width(chr(c)) == "A"
            and unicodedata.category(chr(c)) not in ("Mn", "Me", "Cf", "Co", "Cn")]
    with open(path, "w", encoding="utf-8") as f:
        f.write(head + "\nWIDTH\n" + widths + "\n" + "\n".join(wide) + "\nEND WIDTH\n" + tail)


# name: (locale name, source locale, charmap or a function writing one)
PRIVATE_LOCALES = {
    # tmux takes C.UTF-8 (or en_US.UTF-8) whatever the environment says, so
    # the wide table goes under that name, in a LOCPATH of its own.
    "wide": ("C.UTF-8", "C", _ambiguous_wide_charmap),
    "eucjp": ("ja_JP.eucJP", "ja_JP", "EUC-JP"),
    "latin1": ("de_DE.ISO-8859-1", "de_DE", "ISO-8859-1"),
}


def locale_cache():
    """Where the private locales are kept: $ZIMBELA_E2E_CACHE (CTest sets
    it in the build tree), otherwise a directory of this process, removed
    when it ends."""
    global _own_cache
    cache = os.environ.get("ZIMBELA_E2E_CACHE")
    if cache:
        os.makedirs(cache, exist_ok=True)
        return cache
    if _own_cache is None:
        _own_cache = tempfile.mkdtemp(prefix="zimbela-e2e-locales-")
        atexit.register(shutil.rmtree, _own_cache, True)
    return _own_cache


_own_cache = None


def private_locale(kind):
    """Builds (once per cache) a locale of PRIVATE_LOCALES with localedef;
    returns the directory to use as LOCPATH."""
    name, source, charmap = PRIVATE_LOCALES[kind]
    cache = locale_cache()
    root = os.path.join(cache, "locale-%s-%s" % (kind, unicodedata.unidata_version))
    if os.path.isdir(os.path.join(root, name)):
        return root
    building = tempfile.mkdtemp(prefix="building-", dir=cache)
    try:
        if callable(charmap):
            path = os.path.join(building, "charmap")
            charmap(path)
            charmap = path
        result = subprocess.run(["localedef", "--no-archive", "-i", source, "-f", charmap,
                                 os.path.join(building, name)], capture_output=True, timeout=120)
        if not os.path.exists(os.path.join(building, name, "LC_CTYPE")):
            raise RuntimeError("localedef %s: %s" % (name, result.stderr.decode(errors="replace")))
        os.makedirs(os.path.join(building, "done"))
        os.rename(os.path.join(building, name), os.path.join(building, "done", name))
        try:
            os.rename(os.path.join(building, "done"), root)
        except OSError:
            pass  # built meanwhile by another test
    finally:
        shutil.rmtree(building, ignore_errors=True)
    return root


def columns(row, ambiguous="narrow"):
    """The terminal columns a captured row takes."""
    wide = "WFA" if ambiguous == "wide" else "WF"
    return sum(2 if unicodedata.east_asian_width(ch) in wide else 1 for ch in row)


def load_rows(path):
    with open(path, encoding="utf-8") as f:
        rows = [r.rstrip() for r in f.read().split("\n")]
    if rows and rows[-1] == "":
        rows.pop()
    if len(rows) != ROWS:
        raise AssertionError("%s has %d rows, not %d" % (path, len(rows), ROWS))
    return rows


def show(rows):
    return "\n".join("%2d|%s" % (i + 1, r) for i, r in enumerate(rows))


def difference(expected, actual):
    lines = difflib.unified_diff(expected, actual, "expected", "captured", lineterm="", n=1)
    return "\n".join(lines) + "\n\ncaptured:\n" + show(actual)
