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
    # the same screen; each step is compared, so a dropped key shows. TERM
    # names the terminal outside tmux, as where no tmux pane is told.
    outside = "xterm-256color"
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}, term=outside) as typed, \
            Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}, term=outside) as keypad:
        start_editor(typed)
        start_editor(keypad)
        # Keypad mode (smkx) is followed by ESC >: the keypad stays numeric,
        # so that NumLock decides between digits and the cursor keys.
        check(keypad.tmux("display-message", "-p", "-t", "e2e", "#{keypad_flag}").strip() == "0",
              "the program leaves the terminal's keypad numeric")
        check(keypad.tmux("display-message", "-p", "-t", "e2e", "#{keypad_cursor_flag}").strip() == "1",
              "the program puts the cursor keys in application mode")
        for kp, key in KEYPAD:
            if key == "Enter":
                typed.send(key)
            else:
                typed.type(key)
            keypad.send(kp)
            time.sleep(0.3)
            keypad.wait_same(typed)
        keypad.send("KP9")
        expect_quit(keypad)


# In a pane of tmux (TMUX set, or TERM tmux*, as over ssh from one) the
# keypad stays in application mode: tmux
# keeps its own terminal's keypad so and hands the pane what urxvt and mlterm
# send with NumLock off (their ESC O x) as the keypad key, which an
# application-mode pane gets as ESC O x, read as the cursor key; with NumLock
# on those terminals send plain digits. KP8 and the others here are tmux's
# keys of the digit block: the cursor and editing keys.
KEYPAD_IN_TMUX = [("KP8", "Up"), ("KP2", "Down"), ("KP6", "Right"), ("KP4", "Left"), ("KP9", "PageUp"),
                  ("KP7", "Home"), ("KP3", "PageDown"), ("KP1", "End"), ("KP5", None), ("KP0", "Insert")]


def test_keypad_in_tmux_is_the_cursor_keys(programs):
    for term, env in (("xterm-256color", {"TMUX": "/tmp/tmux-1000/default,4242,0"}), ("tmux-256color", {})):
        with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}, term=term, env=env) as typed, \
                Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}, term=term, env=env) as keypad:
            start_editor(typed)
            start_editor(keypad)
            check(keypad.tmux("display-message", "-p", "-t", "e2e", "#{keypad_flag}").strip() == "1",
                  "in tmux (TERM %s, %s) the program leaves the keypad in application mode" % (term, env))
            for kp, key in KEYPAD_IN_TMUX:
                if key:
                    typed.send(key)
                keypad.send(kp)
                time.sleep(0.3)
                keypad.wait_same(typed)
            keypad.send("Escape")
            expect_quit(keypad)


def test_escape_then_a_control_key_at_once_quits_on_the_escape(programs):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
        start_editor(term)
        term.tmux("send-keys", "-t", "e2e", "Escape", "Enter")  # in one write
        expect_quit(term)


def test_alt_escape_is_no_key(programs):
    # ESC ESC in one write is Alt+Escape (xterm's metaSendsEscape), ESC ESC
    # [ C urxvt's Alt+Right: ignored as Alt with a letter; Escape still quits.
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
        start_editor(term)
        before = term.rows()
        for data in (b"\x1b\x1b", b"\x1b\x1b[C", b"\x1bq"):
            write_bytes(term, data)
            time.sleep(0.4)
            check(term.rows() == before, "%r changed the screen or quit" % data)
        term.send("Escape")
        expect_quit(term)


def write_bytes(term, data, bracketed=False):
    """Bytes into the program exactly as given, in one write (a tmux buffer
    pasted raw; bracketed: as the terminal pastes text when the program has
    asked for bracketed paste)."""
    path = os.path.join(term.dir, ".e2e-bytes")
    with open(path, "wb") as f:
        f.write(data)
    term.tmux("load-buffer", "-b", "e2e", path)
    term.tmux("paste-buffer", "-d", "-r", "-b", "e2e", "-t", "e2e", *(["-p"] if bracketed else []))


# What a terminal or a paste may send that is no key: none of it may quit
# the editor or do anything, whole or in pieces.
NOT_KEYS = [
    ("Alt+a", [b"\x1ba"]),
    ("Alt+9", [b"\x1b9"]),
    ("OSC to BEL (a title)", [b"\x1b]0;a title\x07"]),
    ("OSC to ST (a colour answer)", [b"\x1b]11;rgb:ffff/ffff/ffff\x1b\\"]),
    ("DCS", [b"\x1bP1$r0;1m\x1b\\"]),
    ("APC", [b"\x1b_some application string\x1b\\"]),
    ("device attributes", [b"\x1b[?64;1;2;6;9;15;18;21;22c"]),
    ("a CSI of 200 bytes", [b"\x1b[" + b"1;" * 98 + b"5~"]),
    ("a malformed CSI", [b"\x1b[1\xc3\xa9;2~"]),
    # In pieces (letters and digits that are no commands, so that a machine
    # too busy to keep the pieces together cannot make them act).
    ("an OSC of 2000 bytes in pieces", [b"\x1b]2;" + b"q" * 700, b"y" * 700, b"w" * 600 + b"\x1b", b"\\"]),
    ("a CSI in pieces", [b"\x1b[", b"3;", b"4", b"q"]),
]


def test_sequences_that_are_no_keys_never_quit(programs):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
        start_editor(term)
        for what, pieces in NOT_KEYS:
            for piece in pieces:
                write_bytes(term, piece)
                time.sleep(0.03)
            time.sleep(0.2)
            check(term.alternate_screen(), "%s: the editor has ended" % what)
            term.wait_screen("editor_song_dosv")
            # The next key acts as itself.
            term.send("Right")
            term.wait_screen("editor_song_dosv_right")
            term.send("Left")
            term.wait_screen("editor_song_dosv")
        # tmux's own Alt keys.
        term.send("M-a", "M-9", "M-[", "M-O", "M-]")
        time.sleep(0.3)
        term.wait_screen("editor_song_dosv")
        term.send("9")
        expect_quit(term)


def test_bracketed_paste_is_typed_text(programs):
    # The same edits typed and pasted give the same screen; an Escape in the
    # paste is text, not the key.
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as typed, \
            Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as pasted:
        start_editor(typed)
        start_editor(pasted)
        # Each paste is one key: like keys typed ahead, the rest of one is
        # thrown away when the editor next reads a key.
        for key, paste in (("+", b"+"), ("a", b"a\x1b"), ("s", b"s")):
            typed.type(key)
            write_bytes(pasted, paste, bracketed=True)
            time.sleep(0.3)
            pasted.wait_same(typed)
        check(pasted.alternate_screen(), "the pasted Escape ended the editor")
        pasted.send("Escape")
        expect_quit(pasted)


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
