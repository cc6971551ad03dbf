"""End-to-end: unsaved edits where no file at all can be written (the song's
directory, the state directory and $TMPDIR all unwritable). 7 does not load
over them; 9 gives the terminal back and then writes the song itself, as the
song file holds it, under one line that says what it is: to standard error,
or to standard output where the program started with standard error closed.

    python3 last_resort_e2e.py --zimbela build/zimbela nine_writes_the_song_to_standard_error
"""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_run import END_MARK, LEAVE_ALTERNATE, PtyRun  # noqa: E402
from zimbela_e2e import check, run_tests  # noqa: E402

NOBODY = 65534
FAILED = "保存出来ませんでした".encode()
# 50 lines of four quarter notes, as the song file holds them (measure 1920).
SONG = "".join("  %d 480 %d 480 %d 480 %d 480\n" % (60 + i % 12, 62, 64, 65) for i in range(50))
# After '.' on the first note: a rest.
EDITED = "  0 480" + SONG[len("  60 480"):]
NOWHERE = {"XDG_STATE_HOME": "/nonexistent-zimbela-e2e/state", "HOME": "/nonexistent-zimbela-e2e",
           "TMPDIR": "/nonexistent-zimbela-e2e/tmp", "LC_ALL": "C.UTF-8", "ZIMBELA_AMBIGUOUS": "narrow"}
HEADER = re.compile(r"zimbela: no recovery file could be written: (.*)/ZIMBELA\.SAV \(Permission denied\); "
                    r"the unsaved song follows, (\d+) lines as ZIMBELA\.TXT holds it: keep them in a file of "
                    r"that name to load it$")


def edit_refuse_seven_and_quit(closed=(), stderr_file=False):
    """Runs the editor (as nobody under root, who may write anywhere) in a
    directory made read-only once it runs: '.' on the first note, 7, which
    must not load over the edit, and 9. Returns the run, ended."""
    user = NOBODY if os.geteuid() == 0 else None
    run = PtyRun(programs.zimbela, env=NOWHERE, files={"ZIMBELA.TXT": SONG}, closed=closed,
                 stderr_file=stderr_file, user=user)
    try:
        run.to_editor()
        os.chmod(run.dir, 0o555)
        run.key(b".")
        run.key(b"7")
        run.read_until(lambda out: FAILED in out, "the message of a failed save")
        # 9 typed during the message's pause is thrown away as type-ahead:
        # typed again until it quits.
        deadline = time.monotonic() + 30
        while True:
            run.send(b"9")
            try:
                run.wait_end(2.0)
                break
            except AssertionError:
                if time.monotonic() > deadline:
                    raise
        os.chmod(run.dir, 0o755)
        check(os.listdir(run.dir) == ["ZIMBELA.TXT"], "files: %s" % os.listdir(run.dir))
        check(run.file("ZIMBELA.TXT") == SONG, "the song file changed")
        return run
    except BaseException:
        run.close()
        raise


def check_song_follows(text, where):
    """text: the header line, then the song as the song file holds it."""
    lines = text.split("\n")
    match = HEADER.match(lines[0])
    check(match is not None, "%s: the first line: %r" % (where, lines[0]))
    song = "\n".join(lines[1:])
    # 7 did not load over the edit: the song written is the edited one.
    check(song == EDITED, "%s: the song:\n%s" % (where, song[:400]))
    check(int(match.group(2)) == EDITED.count("\n"), "%s: %s lines said" % (where, match.group(2)))


def test_nine_writes_the_song_to_standard_error(_programs):
    run = edit_refuse_seven_and_quit(stderr_file=True)
    with run:
        check(run.terminal_given_back(), "the terminal was not given back")
        check_song_follows(run.stderr_text(), "standard error")
        # Kept as the line says, it loads as the edited song.
        with PtyRun(programs.zimbela, env={"LC_ALL": "C.UTF-8", "ZIMBELA_AMBIGUOUS": "narrow"},
                    files={"ZIMBELA.TXT": run.stderr_text().split("\n", 1)[1]}) as again:
            again.to_editor()
            check("ｻｲｽﾞ 0200".encode() in again.written(), "the kept song does not load as 200 notes")
            again.finish()


def test_nine_with_standard_error_closed_writes_to_standard_output(_programs):
    run = edit_refuse_seven_and_quit(closed=(2,))
    with run:
        check(run.terminal_given_back(), "the terminal was not given back")
        out = run.written()
        # After the screen was given back, on the terminal itself.
        left = out.rfind(LEAVE_ALTERNATE)
        start = out.find(b"zimbela: no recovery file")
        check(0 <= left < start, "the song before the screen was given back (%d, %d)" % (left, start))
        text = out[start:].split(END_MARK)[0].decode().replace("\r\n", "\n")
        check_song_follows(text, "standard output")


def test_a_signal_with_nowhere_to_write_leaves_the_song_on_standard_error(_programs):
    # Hang-up and TERM end the program from outside: the same line and song.
    user = NOBODY if os.geteuid() == 0 else None
    for sig in (signal.SIGTERM, signal.SIGHUP):
        with PtyRun(programs.zimbela, env=NOWHERE, files={"ZIMBELA.TXT": SONG}, stderr_file=True,
                    user=user) as run:
            run.to_editor()
            os.chmod(run.dir, 0o555)
            run.key(b".")
            os.kill(run.pid, sig)
            run.wait_end(10.0)
            os.chmod(run.dir, 0o755)
            check(os.WIFSIGNALED(run.status) and os.WTERMSIG(run.status) == sig,
                  "signal %d: ended with status %d" % (sig, run.status))
            check(os.listdir(run.dir) == ["ZIMBELA.TXT"], "files: %s" % os.listdir(run.dir))
            check_song_follows(run.stderr_text(), "standard error after signal %d" % sig)


programs = None


def setup(given):
    global programs
    programs = given


if __name__ == "__main__":
    run_tests(globals(), setup)
