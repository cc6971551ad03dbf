"""The program as a process: standard descriptors it starts without, signals
that end it, a file-size limit, a terminal that hangs up, and the recovery
file with its line on standard error on every way out.

Some tests run the program on a pseudo-terminal of their own (to close
descriptors, to hang the terminal up by closing its master side), the others
in tmux as the other end-to-end tests do.
"""

import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_run import ENTER_ALTERNATE  # noqa: E402
from zimbela_e2e import PtyRun, SkipTest, Terminal, check, run_tests, serial  # noqa: E402

SONG = " 60 480 62 480\n"
EDITED = "  60 480 60 480 62 480\n"  # SONG after '+' on the first note
LONG_NOTE = " 60 30000 62 30000\n"


def kept_line(directory):
    return "zimbela: unsaved edits kept in %s/ZIMBELA.SAV (rename it to ZIMBELA.TXT to load it)" % directory


# ---- standard descriptors ----------------------------------------------

def test_closed_standard_error_is_dev_null_and_idles(programs):
    with PtyRun(programs.zimbela, stderr_file=True, files={"ZIMBELA.TXT": SONG}, closed=(2,)) as run:
        run.to_editor()
        check(os.readlink("/proc/%d/fd/2" % run.pid) == "/dev/null",
              "standard error is %s" % os.readlink("/proc/%d/fd/2" % run.pid))
        # Waiting for a key costs nothing; with the wake-up pipe on fd 2 it
        # was a whole core.
        before = run.cpu_seconds()
        time.sleep(2.0)
        used = run.cpu_seconds() - before
        check(used < 0.2, "the idle editor used %.2f s of CPU in 2 s" % used)
        run.key(b"+")
        run.send(b"9")
        how, _ = run.wait_end()
        check(how == ("exit", 0), "ended by %s" % (how,))
        check(run.terminal_given_back(), "the terminal is given back")
        check(run.file("ZIMBELA.SAV") == EDITED, "recovery file: %r" % run.file("ZIMBELA.SAV"))


def test_closed_standard_input_or_output_needs_a_terminal(programs):
    for closed in ((0,), (1,), (0, 1, 2)):
        with PtyRun(programs.zimbela, stderr_file=True, closed=closed) as run:
            how, _ = run.wait_end()
            check(how == ("exit", 1), "closed %s: ended by %s" % (closed, how))
            if 2 not in closed:
                check(run.stderr_text() == "zimbela: needs a terminal\n",
                      "closed %s: standard error %r" % (closed, run.stderr_text()))


def test_what_runs_out_at_start_is_told_in_one_line(programs):
    """Memory (prlimit --as) or descriptors (--nofile) too few to start: one
    line that says so, status 1, the terminal as it was."""
    prlimit = shutil.which("prlimit")
    if not prlimit:
        raise SkipTest("prlimit is not installed")
    cases = [("--as=%d" % (15 << 20), "zimbela: not enough memory\n"),
             ("--nofile=4", "zimbela: cannot start: Too many open files\n"),
             ("--nofile=5", "zimbela: cannot read the terminal's description: Too many open files\n")]
    for limit, line in cases:
        with PtyRun([prlimit, limit, os.path.abspath(programs.zimbela)], stderr_file=True,
                    files={"ZIMBELA.TXT": SONG}) as run:
            how, _ = run.wait_end(what="the program under prlimit %s" % limit)
            check(how == ("exit", 1), "prlimit %s: ended by %s" % (limit, how))
            check(run.stderr_text() == line, "prlimit %s: standard error %r" % (limit, run.stderr_text()))
            out = run.written()
            check(ENTER_ALTERNATE not in out or run.terminal_given_back(),
                  "prlimit %s: the terminal is not given back" % limit)


def test_memory_that_runs_out_is_one_line_whenever_it_runs_out(programs):
    """Under address-space limits from too little to start up to enough for
    the editor: wherever memory runs out (the terminal set up, the title,
    the sound library loading in the background, an edit), the program
    ends with status 1, the terminal given back and 'not enough memory' as
    its last line, the edit made before kept; or it runs and quits as
    always. Never an abort or a raw exception."""
    prlimit = shutil.which("prlimit")
    if not prlimit:
        raise SkipTest("prlimit is not installed")
    started = 0
    for kb in range(16 << 10, 40 << 10, 1 << 9):
        limit = "--as=%d" % (kb << 10)
        with PtyRun([prlimit, limit, os.path.abspath(programs.zimbela)], stderr_file=True,
                    files={"ZIMBELA.TXT": SONG}) as run:
            # The keys go in blind: short of memory, the screen may be
            # English (no converter for Japanese could be loaded).
            edited = False
            try:
                run.wait_title()
                run.wait_quiet(0.3)
                run.send(b" ")
                run.wait_quiet(0.5)
                run.key(b"+")
                edited = not run.ended()
                run.send(b"9")
            except AssertionError:
                pass  # ended on the way
            how, _ = run.wait_end(what="the program under prlimit %s" % limit)
            err = run.stderr_text()
            check(run.terminal_given_back() or ENTER_ALTERNATE not in run.written(),
                  "prlimit %s: the terminal is not given back" % limit)
            if how == ("exit", 0):
                started += 1
                check(not edited or run.file("ZIMBELA.SAV") == EDITED, "prlimit %s: the edit is lost" % limit)
                continue
            check(how == ("exit", 1), "prlimit %s: ended by %s; standard error %r" % (limit, how, err))
            check(err.endswith("zimbela: not enough memory\n") and err.count("\n") <= 2,
                  "prlimit %s: standard error %r" % (limit, err))
            if edited:
                check(run.file("ZIMBELA.SAV") == EDITED, "prlimit %s: the edit is lost: %r" % (limit, err))
    check(started > 0, "the editor did not start even with 40 MB")


def test_memory_that_runs_out_in_the_editor_keeps_the_edits_first(programs):
    """The editor with an edit made, then held to the address space it has
    (prlimit on the running process): the play that follows needs memory
    for the sound's threads. The edit goes to the recovery file, then the
    terminal is given back and the last line says memory ran out, status 1."""
    prlimit = shutil.which("prlimit")
    if not prlimit:
        raise SkipTest("prlimit is not installed")
    with PtyRun(programs.zimbela, stderr_file=True, files={"ZIMBELA.TXT": SONG}) as run:
        run.to_editor()
        run.key(b"+")
        with open("/proc/%d/status" % run.pid) as f:
            size_kb = int(next(line for line in f if line.startswith("VmSize")).split()[1])
        subprocess.run([prlimit, "--pid", str(run.pid), "--as=%d" % (size_kb * 1024)], check=True)
        for _ in range(3):
            run.send(b"2")
            deadline = time.monotonic() + 5
            while not run.ended() and time.monotonic() < deadline:
                time.sleep(0.05)
            if run.ended():
                break
        if not run.ended():
            run.finish()
            raise SkipTest("the plays found the memory they needed")
        how, _ = run.wait_end()
        err = run.stderr_text()
        check(how == ("exit", 1), "ended by %s; standard error %r" % (how, err))
        check(err == kept_line(run.dir) + "\nzimbela: not enough memory\n", "standard error %r" % err)
        check(run.file("ZIMBELA.SAV") == EDITED, "recovery file: %r" % run.file("ZIMBELA.SAV"))
        check(run.terminal_given_back(), "the terminal is not given back")


# ---- signals -------------------------------------------------------------

FATAL_SIGNALS = [signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU, signal.SIGVTALRM,
                 signal.SIGPROF, signal.SIGSYS, signal.SIGTRAP, signal.SIGIO, signal.SIGPWR,
                 signal.SIGRTMIN, signal.SIGRTMIN + 5, signal.SIGRTMAX, signal.SIGQUIT, signal.SIGTERM]


def test_fatal_signals_restore_the_terminal_and_end_by_the_signal(programs):
    for sig in FATAL_SIGNALS:
        with PtyRun(programs.zimbela, stderr_file=True, files={"ZIMBELA.TXT": SONG}) as run:
            run.wait_title()
            os.kill(run.pid, sig)
            how, _ = run.wait_end(what="the program after signal %d" % sig)
            check(how == ("signal", sig), "signal %d: ended by %s" % (sig, how))
            check(run.terminal_given_back(), "signal %d: the terminal is not given back" % sig)


def test_broken_pipe_and_file_size_signals_are_ignored(programs):
    with PtyRun(programs.zimbela, stderr_file=True, files={"ZIMBELA.TXT": SONG}) as run:
        run.to_editor()
        for sig in (signal.SIGPIPE, signal.SIGXFSZ):
            os.kill(run.pid, sig)
        time.sleep(0.3)
        run.send(b"9")
        how, _ = run.wait_end()
        check(how == ("exit", 0), "ended by %s" % (how,))
        check(run.terminal_given_back(), "the terminal is given back")


@serial
def test_signal_during_a_long_note_ends_at_once_and_keeps_the_edits(programs):
    for sig in (signal.SIGTERM, signal.SIGUSR1):
        with PtyRun(programs.zimbela, stderr_file=True, files={"ZIMBELA.TXT": LONG_NOTE}) as run:
            run.to_editor()
            run.key(b"+")
            run.send(b"2")  # a note of 30 s
            time.sleep(0.5)
            os.kill(run.pid, sig)
            how, took = run.wait_end()
            check(how == ("signal", sig), "ended by %s" % (how,))
            check(took < 2.0, "ended %.1f s after the signal" % took)
            check(run.file("ZIMBELA.SAV") == "  60 30000\n  60 30000\n  62 30000\n",
                  "recovery file: %r" % run.file("ZIMBELA.SAV"))
            check(run.stderr_text() == kept_line(run.dir) + "\n", "standard error: %r" % run.stderr_text())
            check(run.terminal_given_back(), "the terminal is given back")


# ---- hang-up -------------------------------------------------------------

def test_hang_up_while_waiting_for_a_key_ends_and_keeps_the_edits(programs):
    with PtyRun(programs.zimbela, stderr_file=True, files={"ZIMBELA.TXT": SONG}, leader_ignores_hup=True) as run:
        run.to_editor()
        run.key(b"+")
        run.hang_up()
        how, took = run.wait_end()
        check(how == ("signal", signal.SIGHUP), "ended by %s" % (how,))
        check(run.file("ZIMBELA.SAV") == EDITED, "recovery file: %r" % run.file("ZIMBELA.SAV"))
        check(run.file("ZIMBELA.TXT") == SONG, "ZIMBELA.TXT changed")


@serial
def test_hang_up_during_play_ends_at_once(programs):
    for play, edit in ((b"1", b"+"), (b"2", b"")):
        with PtyRun(programs.zimbela, stderr_file=True, files={"ZIMBELA.TXT": LONG_NOTE},
                    leader_ignores_hup=True) as run:
            run.to_editor()
            if edit:
                run.key(edit)
            run.send(play)
            time.sleep(0.5)
            run.hang_up()
            how, took = run.wait_end()
            check(how == ("signal", signal.SIGHUP), "play %s: ended by %s" % (play, how))
            check(took < 2.0, "play %s: ended %.1f s after the hang-up" % (play, took))
            expected = ["ZIMBELA.SAV", "ZIMBELA.TXT"] if edit else ["ZIMBELA.TXT"]
            check(run.names() == expected, "play %s: files %s" % (play, run.names()))


# ---- the recovery file in tmux, and the line on the shell's screen -------

def start_and_edit(term):
    term.wait_screen("title_dosv")
    term.send("Space")
    term.wait_text("ｻｲｽﾞ 0002")
    term.type("+")
    term.wait_text("ｻｲｽﾞ 0003")


def joined(rows):
    """The screen's rows as one text without blanks, so that a line that
    wrapped at the window's edge is found whole."""
    return "".join(rows).replace(" ", "")


def expect_recovery_line(term, status):
    restored, got = term.wait_exit()
    check(restored, "the terminal modes are as before the start")
    check(got == status, "exit status %d, expected %d" % (got, status))
    screen = joined(term.rows())
    line = joined([kept_line(os.path.realpath(term.dir))])
    check(line in screen, "no recovery line on the screen:\n" + "\n".join(term.rows()))
    check(screen.index("E2ESHELLBEFORE") < screen.index(line) < screen.index("TTYRESTORED"),
          "the line comes after the screen is given back")
    check(term.file("ZIMBELA.SAV").decode() == EDITED, "recovery file: %r" % term.file("ZIMBELA.SAV"))
    check(term.file("ZIMBELA.TXT").decode() == SONG, "ZIMBELA.TXT changed")


def test_recovery_after_hup_term_and_int(programs):
    for sig in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT):
        with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
            start_and_edit(term)
            if sig == signal.SIGINT:
                term.send("C-c")
            else:
                os.kill(term.program_pid(), sig)
            expect_recovery_line(term, 128 + sig)


def test_recovery_after_nine_and_escape(programs):
    for key in ("9", "Escape"):
        with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
            start_and_edit(term)
            term.send(key)
            expect_recovery_line(term, 0)


def test_no_recovery_without_edits(programs):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
        term.wait_screen("title_dosv")
        term.send("Space")
        term.wait_text("ｻｲｽﾞ 0002")
        term.type("hh+-")
        term.send("Right")
        os.kill(term.program_pid(), signal.SIGTERM)
        restored, status = term.wait_exit()
        check(restored and status == 128 + signal.SIGTERM, "restored %s, status %d" % (restored, status))
        check(not any("zimbela:" in r for r in term.rows()), "a line on the screen:\n" + "\n".join(term.rows()))
        check(sorted(n for n in os.listdir(term.dir) if not n.startswith(".")) == ["ZIMBELA.TXT"],
              "files: %s" % os.listdir(term.dir))


# ---- file-size limit -----------------------------------------------------

def test_file_size_limit_makes_the_save_fail_and_nothing_else(programs):
    # 6000 notes need some 50 kB; the limit is 16 blocks of 1 kB (dash and
    # bash count in kB for ulimit -f).
    big = " " + " ".join("%d 480" % (60 + i % 12) for i in range(6000)) + "\n"
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": big}, shell_setup="ulimit -f 16") as term:
        term.wait_screen("title_dosv")
        term.send("Space")
        term.wait_text("ｻｲｽﾞ 6000")
        term.type(".")
        term.type("8")
        term.wait_text("保存出来ませんでした")
        term.wait_until(lambda: not any("保存出来ませんでした" in r for r in term.rows())
                        and any("ｻｲｽﾞ 6000" in r for r in term.rows()), "the editor after the message")
        term.send("9")
        restored, status = term.wait_exit()
        check(restored and status == 0, "restored %s, exit status %d" % (restored, status))
        check(term.file("ZIMBELA.TXT").decode() == big, "ZIMBELA.TXT changed")
        names = sorted(n for n in os.listdir(term.dir) if not n.startswith("."))
        check(names == ["ZIMBELA.TXT"], "files left: %s" % names)
        # No recovery file either: the song follows its line on the terminal
        # (the whole of it, in the window's history), as the file holds it.
        line = ("zimbela: no recovery file could be written: %s/ZIMBELA.SAV (File too large); the unsaved song "
                "follows, 1500 lines as ZIMBELA.TXT holds it: keep them in a file of that name to load it"
                % os.path.realpath(term.dir))
        shown = term.tmux("capture-pane", "-p", "-J", "-S", "-", "-t", "e2e").split("\n")
        check(line in shown, "no line about the song:\n" + "\n".join(shown[:5] + ["..."] + shown[-5:]))
        song = shown[shown.index(line) + 1:shown.index("TTY RESTORED")]
        notes = ["0 480"] + ["%d 480" % (60 + i % 12) for i in range(1, 6000)]
        check(song == ["  " + " ".join(notes[i:i + 4]) for i in range(0, 6000, 4)],
              "the song that follows: %s ... %s" % (song[:2], song[-2:]))


if __name__ == "__main__":
    run_tests(globals())
