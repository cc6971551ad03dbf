"""The terminal host end to end: the screens of both programs as a terminal
shows them, and the terminal given back on every way out."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_socket import tmux_socket_path  # noqa: E402
from zimbela_e2e import Terminal, check, run_tests  # noqa: E402

# Notes with accidentals, a rest, a repeat mark and enough length for bar
# lines in the window at the default measure length of 1920 ms.
SONG = " 60 480 62 480 0 480 61 480\n 63 240 -2 2 65 240 67 960 70 480 0 960 72 480\n"


def start_editor(term, pc98=False):
    """From the title screen into the editor."""
    term.wait_screen("title_pc98" if pc98 else "title_dosv")
    term.send("Space")


def test_title_screen(programs):
    with Terminal(programs.zimbela) as term:
        term.wait_screen("title_dosv")
        check(term.alternate_screen(), "the program runs on the alternate screen")
        check(not term.cursor_visible(), "the cursor is hidden")


def test_title_screen_pc98(programs):
    with Terminal(programs.zimbela98) as term:
        term.wait_screen("title_pc98")


def test_editor_empty_song(programs):
    with Terminal(programs.zimbela) as term:
        start_editor(term)
        term.wait_screen("editor_empty_dosv")


def test_editor_song(programs):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
        start_editor(term)
        term.wait_screen("editor_song_dosv")
        term.send("Right")
        term.wait_screen("editor_song_dosv_right")
        # F1 is the PC-98 code of left, which the command loop also takes.
        term.send("F1")
        term.wait_screen("editor_song_dosv")


def test_editor_song_pc98(programs):
    with Terminal(programs.zimbela98, files={"ZIMBELA.TXT": SONG}) as term:
        start_editor(term, pc98=True)
        term.wait_screen("editor_song_pc98")
        term.send("Right")
        term.wait_screen("editor_song_pc98_right")
        term.send("Left")
        term.wait_screen("editor_song_pc98")


def expect_restored(term, status):
    restored, got = term.wait_exit()
    check(restored, "the terminal modes are as before the start")
    check(got == status, "exit status %d, expected %d" % (got, status))
    check(not term.alternate_screen(), "the alternate screen is left")
    check(term.cursor_visible(), "the cursor is shown")
    rows = term.rows()
    check("E2E SHELL BEFORE" in rows, "the shell's screen is back:\n" + "\n".join(rows))
    check(not any("[>1" in r for r in rows), "no escape sequence printed as text")


def quit_with(program, key, pc98=False):
    with Terminal(program) as term:
        start_editor(term, pc98)
        term.wait_screen("editor_empty_pc98" if pc98 else "editor_empty_dosv")
        term.send(key)
        expect_restored(term, 0)


def test_quit_with_9_restores_the_terminal(programs):
    quit_with(programs.zimbela, "9")


def test_quit_with_escape_restores_the_terminal(programs):
    quit_with(programs.zimbela, "Escape")


def test_quit_pc98_restores_the_terminal(programs):
    quit_with(programs.zimbela98, "9", pc98=True)


def end_by_signal(program, sig, on_title=False):
    with Terminal(program, files={"ZIMBELA.TXT": SONG}) as term:
        if on_title:
            term.wait_screen("title_dosv")
        else:
            start_editor(term)
            term.wait_screen("editor_song_dosv")
        os.kill(term.program_pid(), sig)
        expect_restored(term, 128 + sig)


def test_sigterm_restores_the_terminal(programs):
    end_by_signal(programs.zimbela, signal.SIGTERM)


def test_sighup_restores_the_terminal(programs):
    end_by_signal(programs.zimbela, signal.SIGHUP)


def test_sigterm_on_the_title_restores_the_terminal(programs):
    end_by_signal(programs.zimbela, signal.SIGTERM, on_title=True)


def test_crash_signals_restore_the_terminal(programs):
    for sig in (signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE):
        end_by_signal(programs.zimbela, sig)


def test_ctrl_c_restores_the_terminal(programs):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
        start_editor(term)
        term.wait_screen("editor_song_dosv")
        term.send("C-c")
        expect_restored(term, 128 + signal.SIGINT)


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def test_ctrl_z_suspends_and_repaints_on_fg(programs):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}, job_control=True) as term:
        start_editor(term)
        term.wait_screen("editor_song_dosv")
        pid = term.program_pid()
        term.send("C-z")
        term.wait_until(lambda: process_state(pid) == "T", "the program to stop")
        term.wait_until(lambda: not term.alternate_screen(), "the alternate screen to be left")
        term.wait_text("Stopped")
        check(term.cursor_visible(), "the cursor is shown while suspended")
        term.shell_command("fg")
        term.wait_screen("editor_song_dosv")
        check(term.alternate_screen(), "back on the alternate screen")
        check(not term.cursor_visible(), "the cursor is hidden again")
        term.send("Right")
        term.wait_screen("editor_song_dosv_right")
        term.send("9")
        term.wait_until(lambda: not term.alternate_screen(), "the program to end")
        restored, status = term.shell_report()
        check(restored and status == 0, "restored %s, exit status %d" % (restored, status))
        check(term.cursor_visible(), "the cursor is shown")


def test_small_window_shows_a_notice_until_large_enough(programs):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
        start_editor(term)
        term.wait_screen("editor_song_dosv")
        term.resize(60, 20)
        term.wait_until(lambda: term.rows()[0].startswith("ZIMBELA needs a window"), "the notice")
        rows = term.rows()
        check(all(r == "" for r in rows[1:]), "only the notice is shown")
        check(len(rows[0]) <= 60, "the notice fits the window")
        # Keys still work meanwhile; the screen keeps every cell.
        term.send("Right")
        term.resize(79, 25)
        time.sleep(0.2)
        check(term.rows()[0].startswith("ZIMBELA needs a window"), "79 columns are not enough")
        term.resize(80, 25)
        term.wait_screen("editor_song_dosv_right")


def test_larger_window_shows_the_screen_top_left(programs):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}, width=100, height=30) as term:
        term.wait_until(lambda: "ZIMBELA ver.0.1" in "".join(term.rows()), "the title")
        term.send("Space")
        term.wait_until(lambda: term.rows()[21].endswith("小節 0001"), "the editor")
        term.resize(80, 25)
        term.wait_screen("editor_song_dosv")


def test_ctrl_l_repaints_the_same_screen(programs):
    with Terminal(programs.zimbela98, files={"ZIMBELA.TXT": SONG}) as term:
        start_editor(term, pc98=True)
        term.wait_screen("editor_song_pc98")
        term.tmux("send-keys", "-t", "e2e", "-R")  # the terminal forgets what it showed
        term.tmux("clear-history", "-t", "e2e")
        term.wait_until(lambda: term.rows()[1] == "", "the pane to be blank")
        term.send("C-l")
        term.wait_screen("editor_song_pc98")


def test_colours_are_the_fixed_vga_ones(programs):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
        start_editor(term)
        term.wait_screen("editor_song_dosv")
        rows = term.rows(escapes=True)
        # The white page (black on white) and the grey panel (black on light
        # grey) from the fixed part of the 256 colours.
        check("48;5;231" in rows[1], "white page background: %r" % rows[1])
        check("48;5;248" in rows[4] or "48;5;145" in rows[4], "grey help panel: %r" % rows[4])


def test_closing_leaves_no_tmux_socket(programs):
    """tmux 3.3 leaves its socket behind on kill-server; the harness removes it."""
    term = Terminal(programs.zimbela)
    with term:
        term.wait_screen("title_dosv")
        socket = tmux_socket_path(term.socket)
        check(os.path.exists(socket), "the server's socket %s is where it is looked for" % socket)
    check(not os.path.exists(socket), "the socket %s is left after the test" % socket)


run_tests(globals())
