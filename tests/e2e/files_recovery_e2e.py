"""The song and the recovery file in the editor: a song file that is not a
song, recovery files that never overwrite one another, edits kept when
there is nowhere to write, and the editor on a named song.

    python3 files_recovery_e2e.py --zimbela build/zimbela --zimbela98 build/zimbela98 \\
        --faults build/tests/e2e/libfile_faults.so nowhere_to_write_is_not_a_reason_to_lose
"""

import os
import re
import shutil
import signal
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import files_fixtures  # noqa: E402
from files_fixtures import (EDITED, FAILED, NOBODY, NOT_READ, Pty, SAVED, SONG, as_root,
                            edit_and_end, in_state_directory, kept_line, message_gone,
                            private_mounts_work, read, scratch, start_editor, write)  # noqa: E402
from program_environment import program_for_user  # noqa: E402
from zimbela_e2e import Terminal, check, run_tests  # noqa: E402
from song_file_e2e import text_at  # noqa: E402

ZIMBELA = ZIMBELA98 = FAULTS = None


def test_a_song_file_that_is_not_a_song(programs):
    # A byte-order mark at the start is white space: the song loads.
    with Terminal(ZIMBELA, files={"ZIMBELA.TXT": b"\xef\xbb\xbf 60 480 62 480\n"}) as term:
        start_editor(term)
        term.wait_text("ｻｲｽﾞ 0002")
    bad_files = [b"\xff\xfe" + " 60 480\n".encode("utf-16-le"), b" 60 480 \0 62 480\n", b" 60 480 62\n",
                 b" 60 480 10 480\n", b" 60 480 62 40000\n"]
    for bad in bad_files:
        with Terminal(ZIMBELA, files={"ZIMBELA.TXT": bad}) as term:
            start_editor(term)
            # Told once, in the message area over the title, then the editor.
            term.wait_text("ZIMBELA.TXT  " + NOT_READ)
            term.wait_text("ｻｲｽﾞ 0000")
            check(not any(NOT_READ in r for r in term.rows()), "the message stays")
            # Saves never lose the bad file.
            for n in range(3):
                term.type("+8")
                term.wait_text(SAVED)
                message_gone(term, SAVED)
            check(term.file("ZIMBELA.BAD") == bad, "%r: ZIMBELA.BAD holds %r" % (bad, term.file("ZIMBELA.BAD")))
            names = sorted(n for n in os.listdir(term.dir) if not n.startswith("."))
            check(names == ["ZIMBELA.BAD", "ZIMBELA.BAK", "ZIMBELA.TXT"], "files: %s" % names)
            term.send("9")
            term.wait_exit()


def test_no_recovery_file_overwrites_another(programs):
    d = scratch()
    try:
        write(os.path.join(d, "ZIMBELA.TXT"), SONG)
        runs = []
        try:
            # Six editors, each with its own edit (n times 'a' on a new note).
            for n in range(6):
                run = Pty(cwd=d)
                runs.append(run)
                run.to_editor()
                run.key(b"+")
                for _ in range(n + 1):
                    run.key(b"a")
            for run in runs:
                os.kill(run.pid, signal.SIGHUP)
            kept = {}
            for n, run in enumerate(runs):
                how, _ = run.wait_end("editor %d" % n)
                check(how == ("signal", signal.SIGHUP), "editor %d ended by %s" % (n, how))
                line = run.stderr_text()
                m = re.match(r"zimbela: unsaved edits kept in (\S+) \(rename it to ZIMBELA.TXT to load it\)\n$", line)
                check(m, "editor %d: %r" % (n, line))
                kept[m.group(1)] = "  %d 480 60 480 62 480\n" % (61 + n)
            check(len(kept) == 6, "six editors, %d files named" % len(kept))
            for path, song in kept.items():
                check(read(path) == song, "%s holds %r, not %r" % (path, read(path), song))
            check(sorted(os.path.basename(p) for p in kept) ==
                  ["ZIMBELA.SAV"] + ["ZIMBELA.SAV.%d" % i for i in range(1, 6)], "names: %s" % sorted(kept))
        finally:
            for run in runs:
                run.close()
        # Edits, 7 (kept), more edits, 9: both are kept and named.
        for name in os.listdir(d):
            if name != "ZIMBELA.TXT":
                os.unlink(os.path.join(d, name))
        with Pty(cwd=d) as run:
            run.to_editor()
            run.key(b"+")
            run.key(b"7")
            run.key(b".")
            run.send(b"9")
            how, _ = run.wait_end("7, edits, 9")
            check(run.read("ZIMBELA.SAV") == EDITED, "the first edits: %r" % run.read("ZIMBELA.SAV"))
            check(run.read("ZIMBELA.SAV.1") == "  0 480 62 480\n", "the second: %r" % run.read("ZIMBELA.SAV.1"))
            check(run.stderr_text() == "zimbela: the song that 7 replaced is kept in %s (rename it to ZIMBELA.TXT to "
                  "load it)\n%s\n" % (run.path("ZIMBELA.SAV"), kept_line(run.path("ZIMBELA.SAV.1"))),
                  "standard error: %r" % run.stderr_text())
    finally:
        shutil.rmtree(d, ignore_errors=True)


def nowhere_in_a_read_only_directory():
    """A read-only directory (run as nobody, whom the bits stop)."""
    d = scratch()
    try:
        write(os.path.join(d, "ZIMBELA.TXT"), SONG, 0o644)
        os.chmod(d, 0o755)
        with Pty(cwd=d, user=NOBODY if as_root() else None) as run:
            if not as_root():
                os.chmod(d, 0o555)
            how, _ = edit_and_end(run, what="a read-only directory")
            check(read(in_state_directory(run)) == EDITED, "read-only directory: %r" % read(in_state_directory(run)))
            check(run.stderr_text() == kept_line(in_state_directory(run)) + "\n", "standard error %r" % run.stderr_text())
        os.chmod(d, 0o700)
        check(sorted(os.listdir(d)) == ["ZIMBELA.TXT"], "files: %s" % os.listdir(d))
    finally:
        shutil.rmtree(d, ignore_errors=True)


def nowhere_in_a_removed_directory():
    """The directory removed while the editor runs."""
    d = scratch()
    try:
        write(os.path.join(d, "ZIMBELA.TXT"), SONG)
        with Pty(cwd=d) as run:
            run.to_editor()
            run.key(b"+")
            shutil.rmtree(d)
            os.kill(run.pid, signal.SIGTERM)
            how, _ = run.wait_end("a removed directory")
            check(how == ("signal", signal.SIGTERM), "ended by %s" % (how,))
            check(read(in_state_directory(run)) == EDITED, "removed directory: %r" % read(in_state_directory(run)))
    finally:
        shutil.rmtree(d, ignore_errors=True)


def nowhere_on_a_full_disk():
    """A full disk: the song's directory on a tiny file system of its own."""
    if private_mounts_work():
        d = scratch()
        try:
            big = "  " + " ".join("%d 480" % (60 + i % 12) for i in range(6000)) + "\n"
            mount = os.path.join(d, "disk")
            os.mkdir(mount)
            wrapper = os.path.join(d, "run.sh")
            # The song takes 48 of the 64 kB: no room for a recovery file.
            write(wrapper, 'mount -t tmpfs -o size=64k tmpfs "$1" && cd "$1" && cp "$2" ZIMBELA.TXT && '
                           'shift 2 && exec "$@"\n')
            write(os.path.join(d, "song.txt"), big)
            with Pty(cwd=d, program="/usr/bin/unshare",
                     args=["-m", "sh", wrapper, mount, os.path.join(d, "song.txt"), ZIMBELA]) as run:
                run.to_editor()
                run.key(b".")
                os.kill(run.pid, signal.SIGHUP)
                how, _ = run.wait_end("a full disk")
                kept = (read(in_state_directory(run)) or "").split()
                check(kept == ["0"] + big.split()[1:], "full disk: %r" % " ".join(kept[:8]))
        finally:
            shutil.rmtree(d, ignore_errors=True)


def nowhere_at_all():
    """Nowhere at all: 7 leaves the edits, with the message of a failed save."""
    d = scratch()
    try:
        write(os.path.join(d, "ZIMBELA.TXT"), SONG, 0o644)
        nowhere = {"XDG_STATE_HOME": "/nonexistent", "HOME": "/nonexistent", "TMPDIR": "/nonexistent"}
        os.chmod(d, 0o755)
        if as_root():
            # runuser keeps the environment given, as nobody.
            term = Terminal(shutil.which("runuser"), env=nowhere, directory=d, args=["-u", "nobody", "--", program_for_user(ZIMBELA, NOBODY)])
        else:
            term = Terminal(ZIMBELA, env=nowhere, directory=d)
        with term:
            term.wait_screen("title_dosv")
            if not as_root():
                os.chmod(d, 0o555)
            term.send("Space")
            term.wait_text("ｻｲｽﾞ 0002")
            term.type("+")
            term.wait_text("ｻｲｽﾞ 0003")
            term.type("7")
            term.wait_text(FAILED)
            message_gone(term, FAILED)
            term.wait_text("ｻｲｽﾞ 0003")  # the edits are still there
            term.send("9")
            restored, status = term.wait_exit()
            check(restored and status == 0, "quit: restored %s, status %d" % (restored, status))
            # The line wraps at the window's edge: looked for without blanks.
            check("theunsavedsongfollows" in "".join(term.rows()).replace(" ", ""),
                  "no line:\n" + "\n".join(term.rows()))
        os.chmod(d, 0o700)
        check(sorted(os.listdir(d)) == ["ZIMBELA.TXT"], "files: %s" % os.listdir(d))
    finally:
        shutil.rmtree(d, ignore_errors=True)


def test_nowhere_to_write_is_not_a_reason_to_lose(programs):
    nowhere_in_a_read_only_directory()
    nowhere_in_a_removed_directory()
    nowhere_on_a_full_disk()
    nowhere_at_all()


def columns(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def test_the_editor_on_a_named_song(programs):
    for program, title in ((ZIMBELA, "title_dosv"), (ZIMBELA98, "title_pc98")):
        with Terminal(program, files={"ZIMBELA.TXT": " 72 480\n"}, args=["songs/tune.txt"]) as term:
            os.mkdir(os.path.join(term.dir, "songs"))
            write(os.path.join(term.dir, "songs", "tune.txt"), SONG)
            term.wait_screen(title)
            term.send("Space")
            term.wait_text("ｻｲｽﾞ 0002")
            term.type("+8")
            # "  songs/tune.txt  に保存しました。 ": 35 columns, centred from column 23.
            message = "  songs/tune.txt  " + SAVED + " "
            rows = term.wait_until(lambda: (lambda r: r if message.strip() in r[11] else None)(term.rows()),
                                   "the saved message")
            check(text_at(rows, 12, 23, 57) == message, "row 12: %r" % rows[11])
            check(read(os.path.join(term.dir, "songs", "tune.txt")) == EDITED, "tune.txt not saved")
            check(read(os.path.join(term.dir, "songs", "tune.bak")) == SONG, "tune.bak is not the old song")
            check(read(os.path.join(term.dir, "ZIMBELA.TXT")) == " 72 480\n", "ZIMBELA.TXT touched")
            # 7 loads the named song changed on the disk.
            write(os.path.join(term.dir, "songs", "tune.txt"), " 64 480 65 480 67 480\n")
            message_gone(term, SAVED)
            term.type("7")
            term.wait_text("ｻｲｽﾞ 0003")
            term.type("+")
            term.wait_text("ｻｲｽﾞ 0004")
            term.send("9")
            term.wait_exit()
            kept = os.path.join(os.path.realpath(term.dir), "songs", "tune.sav")
            check(read(kept) == "  64 480 64 480 65 480 67 480\n", "tune.sav: %r" % read(kept))
            screen = "".join(term.rows()).replace(" ", "")
            check(kept_line(kept, "songs/tune.txt").replace(" ", "") in screen, "no line:\n" + "\n".join(term.rows()))
    # A long name is shortened with … within the message.
    long_name = "a-rather-long-directory-name-for-songs/" + "x" * 40 + ".txt"
    with Terminal(ZIMBELA, args=[long_name]) as term:
        os.makedirs(os.path.join(term.dir, os.path.dirname(long_name)))
        term.wait_screen("title_dosv")
        term.send("Space")
        term.wait_text("ｻｲｽﾞ 0000")
        term.type("+8")
        rows = term.wait_until(lambda: (lambda r: r if SAVED in r[11] else None)(term.rows()), "the saved message")
        shown = rows[11][rows[11].index("…"):rows[11].index(SAVED)].strip()
        # "…" (two columns: the terminal draws it narrow, with a blank after)
        # and the end of the name, 48 columns in all; the message centred.
        check(shown == "… " + long_name[-46:] and columns(shown) == 48, "shown as %r" % shown)
        message = "  " + shown + "  " + SAVED + " "
        first = (80 - columns(message)) // 2 + 1
        check(text_at(rows, 12, first, first + columns(message) - 1) == message, "row 12: %r" % rows[11])
        check(read(os.path.join(term.dir, long_name)) == "  60 480\n", "not saved")
        message_gone(term, SAVED)
        term.send("9")
        term.wait_exit()


def setup(programs):
    global ZIMBELA, ZIMBELA98, FAULTS
    ZIMBELA, ZIMBELA98, FAULTS = programs.zimbela, programs.zimbela98, programs.faults
    files_fixtures.setup(programs)


if __name__ == "__main__":
    run_tests(globals(), setup)
