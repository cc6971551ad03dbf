"""The terminal host end to end: the screens of both programs as a terminal
shows them, and the terminal given back on every way out."""

import functools
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_song import SONG, start_editor  # noqa: E402
from tmux_socket import tmux_socket_path  # noqa: E402
from zimbela_e2e import Terminal, check, columns, run_tests  # noqa: E402


def test_title_screen(programs, ambiguous="narrow"):
    with Terminal(programs.zimbela, ambiguous=ambiguous) as term:
        term.wait_screen("title_dosv")
        check(term.alternate_screen(), "the program runs on the alternate screen")
        check(not term.cursor_visible(), "the cursor is hidden")


def test_title_screen_pc98(programs, ambiguous="narrow"):
    with Terminal(programs.zimbela98, ambiguous=ambiguous) as term:
        term.wait_screen("title_pc98")


def test_editor_empty_song(programs, ambiguous="narrow"):
    with Terminal(programs.zimbela, ambiguous=ambiguous) as term:
        start_editor(term)
        term.wait_screen("editor_empty_dosv")


def test_editor_song(programs, ambiguous="narrow"):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}, ambiguous=ambiguous) as term:
        start_editor(term)
        term.wait_screen("editor_song_dosv")
        term.send("Right")
        term.wait_screen("editor_song_dosv_right")
        # F1 is the PC-98 code of left, which the command loop also takes.
        term.send("F1")
        term.wait_screen("editor_song_dosv")


def test_editor_song_pc98(programs, ambiguous="narrow"):
    with Terminal(programs.zimbela98, files={"ZIMBELA.TXT": SONG}, ambiguous=ambiguous) as term:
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


def notice_says_sizes(rows, width, height):
    """Whether the notice's rows say the size needed and the size now, in
    English and in Japanese."""
    text = " ".join(r for r in rows if r)
    count = lambda forms: max(text.count(f) for f in forms)
    return (count(["80 x 25", "80x25"]) >= 2 and count(["%d x %d" % (width, height), "%dx%d" % (width, height)]) >= 2
            and "need" in text.lower() and "必要" in text)


def test_small_window_shows_a_notice_until_large_enough(programs, ambiguous="narrow"):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}, ambiguous=ambiguous) as term:
        start_editor(term)
        term.wait_screen("editor_song_dosv")
        for width, height in ((60, 20), (40, 10), (20, 3)):
            term.resize(width, height)
            term.wait_until(lambda: notice_says_sizes(term.rows(), width, height),
                            "the notice at %d x %d" % (width, height))
            rows = term.rows()
            check(all(columns(r, ambiguous) <= width for r in rows), "the notice fits %d columns" % width)
            check(rows[0].startswith("ZIMBELA needs a window") or width < 60, "the full wording at 60 columns")
            print("%d x %d:\n%s" % (width, height, "\n".join(r for r in rows if r)))
        # Keys still work meanwhile; the screen keeps every cell.
        term.send("Right")
        term.resize(79, 25)
        term.wait_until(lambda: notice_says_sizes(term.rows(), 79, 25), "the notice at 79 x 25")
        check(term.rows()[0].startswith("ZIMBELA needs a window"), "79 columns are not enough")
        term.resize(80, 25)
        term.wait_screen("editor_song_dosv_right")


# The screens again where the terminal draws ambiguous characters two
# columns wide (found by the program's probe): the same grid.
for _name in ("title_screen", "title_screen_pc98", "editor_empty_song", "editor_song", "editor_song_pc98",
              "small_window_shows_a_notice_until_large_enough"):
    globals()["test_%s_wide" % _name] = functools.partial(globals()["test_" + _name], ambiguous="wide")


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
        socket = tmux_socket_path(term.socket, term.tmux_env)
        check(os.path.exists(socket), "the server's socket %s is where it is looked for" % socket)
    check(not os.path.exists(socket), "the socket %s is left after the test" % socket)


def test_pc98_cursor_on_a_rest_is_underlined(programs):
    with Terminal(programs.zimbela98, files={"ZIMBELA.TXT": SONG}) as term:
        start_editor(term, pc98=True)
        term.wait_screen("editor_song_pc98")
        term.send("Right", "Right")  # onto the rest, the song's third note
        term.wait_until(lambda: term.rows()[23].endswith("位置 0003"), "the cursor on the rest")
        rows = term.rows(escapes=True)
        for row, text in ((10, " 休 "), (11, " 符 "), (23, "0")):  # the rest's texts and its pitch
            check("\x1b[4m" + text in rows[row], "row %d: %r not underlined: %r" % (row + 1, text, rows[row]))
        check(rows[10].count("\x1b[4m") == 1, "only the cursor's column is underlined: %r" % rows[10])
        term.send("9")
        term.wait_exit()


run_tests(globals())
