"""The terminal's keys end to end: the keypad, Escape and the keys after it,
sequences split by a slow link, and the screen back at once after a
suspension in a long note."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zimbela_e2e import Terminal, check, run_tests, serial  # noqa: E402

SONG = " 60 480 62 480 0 480 61 480\n 63 240 -2 2 65 240 67 960 70 480 0 960 72 480\n"
# One note long enough that a suspension falls inside it.
LONG_NOTE_SONG = " 60 20000 62 480\n"


def start_editor(term, song_screen="editor_song_dosv"):
    term.wait_screen("title_dosv")
    term.send("Space")
    term.wait_screen(song_screen)


def expect_quit(term):
    restored, status = term.wait_exit()
    check(restored and status == 0, "restored %s, exit status %d" % (restored, status))


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


# Keypad keys and the character keys they must act as.
KEYPAD = [("KP+", "+"), ("KP-", "-"), ("KP*", "*"), ("KP/", "/"), ("KP.", "."),
          ("KP8", "8"), ("KP0", "0"), ("KP4", "4"), ("KPEnter", "Enter")]


def test_keypad_keys_act_as_their_characters(programs):
    # The same edits once by the main keyboard and once by the keypad give
    # the same screen; each step is compared, so a dropped key shows.
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as typed, \
            Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as keypad:
        start_editor(typed)
        start_editor(keypad)
        check(keypad.tmux("display-message", "-p", "-t", "e2e", "#{keypad_flag}").strip() == "1",
              "the program puts the terminal's keypad in application mode")
        for kp, key in KEYPAD:
            if key == "Enter":
                typed.send(key)
            else:
                typed.type(key)
            keypad.send(kp)
            time.sleep(0.3)
            keypad.wait_rows(typed.rows())
        keypad.send("KP9")
        expect_quit(keypad)


def test_escape_then_9_at_once_quits_on_the_escape(programs):
    for keys in (["Escape", "9"], ["Escape", "Escape"], ["Escape", "a"]):
        with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
            start_editor(term)
            term.tmux("send-keys", "-t", "e2e", *keys)  # in one write
            expect_quit(term)


def test_lone_escape_quits(programs):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
        start_editor(term)
        term.send("Escape")
        expect_quit(term)


@serial
def test_arrow_split_from_its_escape_still_moves(programs):
    # tmux starts a command in about 5 ms: these give gaps of about 35 and
    # 75 ms between ESC and "[C" at the program.
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
        start_editor(term)
        for delay in (0.03, 0.07):
            term.tmux("send-keys", "-t", "e2e", "Escape")
            time.sleep(delay)
            term.tmux("send-keys", "-t", "e2e", "-l", "[C")
            term.wait_screen("editor_song_dosv_right")
            term.send("Left")
            term.wait_screen("editor_song_dosv")
        # A split F5 (play) stays F5: not an Escape that quits.
        term.tmux("send-keys", "-t", "e2e", "Escape")
        time.sleep(0.05)
        term.tmux("send-keys", "-t", "e2e", "-l", "[15~")
        time.sleep(0.5)
        term.wait_screen("editor_song_dosv")
        term.send("9")
        expect_quit(term)


@serial
def test_ctrl_z_in_a_long_note_repaints_at_once_on_fg(programs):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": LONG_NOTE_SONG}, job_control=True) as term:
        term.wait_screen("title_dosv")
        term.send("Space")
        term.wait_until(lambda: term.alternate_screen() and any("ｶｳﾝﾄ" in r for r in term.rows()),
                        "the editor")
        time.sleep(0.3)
        term.send("1")  # play: the first note lasts 20 s
        time.sleep(0.5)
        playing = term.rows()
        pid = term.program_pid()
        term.send("C-z")
        term.wait_until(lambda: process_state(pid) == "T", "the program to stop")
        term.wait_text("Stopped")
        term.tmux("send-keys", "-t", "e2e", "-l", "fg")
        sent = time.monotonic()
        term.tmux("send-keys", "-t", "e2e", "Enter")
        term.wait_until(lambda: term.alternate_screen() and term.rows() == playing, "the repaint", timeout=3)
        took = time.monotonic() - sent
        print("repainted %.0f ms after fg" % (took * 1000))
        check(took < 0.3, "the screen came back %.0f ms after fg" % (took * 1000))


if __name__ == "__main__":
    run_tests(globals())
