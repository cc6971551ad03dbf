"""The song file end to end: the real program in tmux saves with 8 (the
file's bytes, the old file kept as ZIMBELA.BAK, the message on row 12) and
loads with 7 what was changed on the disk meanwhile."""

import os
import stat
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zimbela_e2e import Terminal, check, run_tests, show  # noqa: E402

# The song of the editor_song_* screens, as a hand-made file (one space per
# line, several measures on a line).
SONG = " 60 480 62 480 0 480 61 480\n 63 240 -2 2 65 240 67 960 70 480 0 960 72 480\n"
WORKED_EXAMPLE = "  60 480 62 480 64 1440\n  65 480 67 960 -2 5\n  0 480 72 1920\n"

SAVED = "  ZIMBELA.TXT  に保存しました。 "
FAILED = "   保存出来ませんでした。  "


def columns(row):
    """A captured row as one string per screen column: a wide character
    fills its first column and leaves its second empty."""
    cells = []
    for ch in row:
        cells.append(ch)
        if unicodedata.east_asian_width(ch) in ("W", "F"):
            cells.append("")
    return cells + [" "] * (80 - len(cells))


def text_at(rows, row, first, last):
    return "".join(columns(rows[row - 1])[first - 1:last])


def wait_message(term, message, first):
    """Waits for the message on row 12 from the given column and checks its
    place; returns the screen."""
    def shown():
        rows = term.rows()
        return rows if message.strip() in rows[11] else None
    rows = term.wait_until(shown, "the message %r on row 12" % message)
    last = first + sum(2 if unicodedata.east_asian_width(c) in ("W", "F") else 1 for c in message) - 1
    check(text_at(rows, 12, first, last) == message,
          "the message is not at columns %d-%d of row 12:\n%s" % (first, last, show(rows)))
    return rows


def wait_editor_back(term, message, size):
    """Waits until the message is gone and the editor is drawn again with the
    number of notes given: keys typed before that are thrown away as
    type-ahead."""
    def back():
        rows = term.rows()
        return message.strip() not in rows[11] and rows[22].endswith("ｻｲｽﾞ %04d" % size)
    term.wait_until(back, "the editor after the message")


def start_editor(term, pc98=False, screen=None):
    term.wait_screen("title_pc98" if pc98 else "title_dosv")
    term.send("Space")
    if screen:
        term.wait_screen(screen)


def save_edited_song(program, pc98):
    suffix = "pc98" if pc98 else "dosv"
    with Terminal(program, files={"ZIMBELA.TXT": SONG}) as term:
        start_editor(term, pc98, "editor_song_" + suffix)
        # A copy of the first note goes in before it; the line breaks move
        # with the measures.
        term.type("+8")
        wait_message(term, SAVED, 25)
        check(term.file("ZIMBELA.TXT") == b"  60 480 60 480 62 480 0 480\n  61 480 63 240 -2 2\n"
              b"  65 240 67 960\n  70 480 0 960 72 480\n", "saved: %r" % term.file("ZIMBELA.TXT"))
        check(term.file("ZIMBELA.BAK") == SONG.encode(), "the old file is not kept whole as ZIMBELA.BAK")
        check(sorted(n for n in os.listdir(term.dir) if not n.startswith(".")) == ["ZIMBELA.BAK", "ZIMBELA.TXT"],
              "files left behind: %s" % os.listdir(term.dir))
        # After the message the editor comes back; deleting the copy gives
        # the screen of the song as it was.
        wait_editor_back(term, SAVED, 12)
        term.type("-")
        term.wait_screen("editor_song_" + suffix)


def test_eight_saves_the_edited_song(programs):
    save_edited_song(programs.zimbela, pc98=False)


def test_eight_saves_the_edited_song_pc98(programs):
    save_edited_song(programs.zimbela98, pc98=True)


def test_eight_that_fails_says_so_and_keeps_the_song(programs):
    # A directory where the file should be: nothing can replace it.
    with Terminal(programs.zimbela) as term:
        os.mkdir(os.path.join(term.dir, "ZIMBELA.TXT"))
        start_editor(term, screen="editor_empty_dosv")
        term.type("+8")
        rows = wait_message(term, FAILED, 27)
        check(text_at(rows, 12, 1, 26).replace("─", "").strip() == "", "row 12 left of the message:\n" + show(rows))
        check(os.path.isdir(os.path.join(term.dir, "ZIMBELA.TXT")), "the directory is still there")
        check(sorted(n for n in os.listdir(term.dir) if not n.startswith(".")) == ["ZIMBELA.TXT"],
              "files left behind: %s" % os.listdir(term.dir))
        # The inserted note is still there: deleting it gives the empty song.
        wait_editor_back(term, FAILED, 1)
        term.type("-")
        term.wait_screen("editor_empty_dosv")


def test_seven_loads_the_file_changed_on_the_disk(programs):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": WORKED_EXAMPLE}) as term:
        start_editor(term)
        term.wait_text("ｻｲｽﾞ 0008")
        # Move the cursor and the staff away from where a load puts them.
        term.send("Down", "Right", "Right")
        term.wait_text("位置 0003")
        with open(os.path.join(term.dir, "ZIMBELA.TXT"), "w") as f:
            f.write(SONG)
        term.type("7")
        term.wait_screen("editor_song_dosv")


def test_seven_with_a_bad_file_shows_the_empty_song(programs):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}) as term:
        start_editor(term, screen="editor_song_dosv")
        with open(os.path.join(term.dir, "ZIMBELA.TXT"), "w") as f:
            f.write(" 60 480 62 40000\n")
        term.type("7")
        term.wait_screen("editor_empty_dosv")


def test_fifo_named_like_the_file_neither_hangs_nor_is_written(programs):
    # Opening a FIFO for reading waits for a writer: the load must not, and
    # the save must not write into it or replace it.
    with Terminal(programs.zimbela) as term:
        fifo = os.path.join(term.dir, "ZIMBELA.TXT")
        os.mkfifo(fifo)
        start_editor(term, screen="editor_empty_dosv")
        term.type("+8")
        wait_message(term, FAILED, 27)
        check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO is still there")
        check(sorted(n for n in os.listdir(term.dir) if not n.startswith(".")) == ["ZIMBELA.TXT"],
              "files left behind: %s" % os.listdir(term.dir))
        wait_editor_back(term, FAILED, 1)
        term.type("9")
        restored, status = term.wait_exit()
        check(restored and status == 0, "quit with 9: terminal restored %s, exit status %d" % (restored, status))


if __name__ == "__main__":
    run_tests(globals())
