"""The terminal host end to end on the terminals it meets: the probe of the
encoding and the width of ambiguous characters, locales of other codesets,
terminals of few colours, none, or no cursor addressing."""

import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_song import SONG, start_editor  # noqa: E402
from zimbela_e2e import PtyRun, Terminal, check, private_locale, run_tests, serial  # noqa: E402


XTERM_16COLOR = r"""xterm-16color|xterm with 16 colours,
	colors#16, pairs#256,
	setab=\E[%?%p1%{8}%<%t%p1%'('%+%e%p1%{92}%+%;%dm,
	setaf=\E[%?%p1%{8}%<%t%p1%{30}%+%e%p1%{82}%+%;%dm,
	use=xterm,
"""


def sixteen_colour_terminfo(directory):
    """A terminfo entry of xterm in 16 colours (as ncurses-term has it), in a
    directory of the test's own."""
    source = os.path.join(directory, "xterm-16color.ti")
    with open(source, "w") as f:
        f.write(XTERM_16COLOR)
    subprocess.run(["tic", "-x", "-o", directory, source], check=True, capture_output=True)
    return directory


def test_sixteen_colours_keep_page_panels_and_glyphs_apart(programs):
    # ANSI light grey (47) is near white (107) in most themes: the panel is
    # cyan and the title's light grey sharp and flat bright black (90).
    with tempfile.TemporaryDirectory(prefix="zimbela-e2e-terminfo-") as terminfo, \
            Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}, term="xterm-16color",
                     env={"TERMINFO": sixteen_colour_terminfo(terminfo)}) as term:
        term.wait_screen("title_dosv")
        rows = term.rows(escapes=True)
        sharp = next(r for r in rows if "♯" in r)
        check(re.search(r"\x1b\[90m(\x1b\[\d+m)*♯", sharp), "the sharp in bright black: %r" % sharp)
        check("107m" in sharp and "47m" not in sharp, "on the white page: %r" % sharp)
        term.send("Space")
        term.wait_screen("editor_song_dosv")
        rows = term.rows(escapes=True)
        check("107m" in rows[1] and "46m" in rows[1] and "47m" not in rows[1], "white page, cyan panel: %r" % rows[1])
        term.send("9")
        term.wait_exit()


# --- the probe, from a pty that answers as the test says ---

PROBE = b"\x1b[6n"
ENCODING_QUESTION = b"\xc3\xa2"  # a two-byte UTF-8 character, then PROBE
TITLE = "ZIMBELA ver.0.1".encode()
EDITOR = "位置 0001".encode()
RULE = "━".encode()


def answer_encoding(run, column=2, ahead=False):
    """Answers the first question (does the terminal take UTF-8?) as a
    terminal whose cursor went to `column`: once it is asked, or (ahead)
    already before, so that the answer is there in time however busy the
    machine is."""
    if ahead:
        run.send(b"\x1b[1;%dR" % column)
    run.read_until(lambda out: PROBE in out, "the first question")
    check(ENCODING_QUESTION in run.output[:run.output.index(PROBE)], "the first question writes \u00e2")
    if not ahead:
        run.send(b"\x1b[1;%dR" % column)


@serial
def test_probe_answer_sets_the_width_amid_typed_keys(programs):
    rules = {}
    for column, width in ((2, "narrow"), (3, "wide")):
        with PtyRun(programs.zimbela, {}, files={"ZIMBELA.TXT": SONG}) as run:
            answer_encoding(run)
            run.read_until(lambda out: out.count(PROBE) == 2, "the second question")
            asked = run.output.rindex(PROBE)
            check(RULE in run.output[:asked], "the second question writes the ambiguous \u2501")
            # Keys typed before the answer, which comes in two pieces. (The
            # title throws type-ahead away, as read_key does everywhere.)
            run.send(b"ab\x1b[1")
            time.sleep(0.03)
            run.send(b";%dR" % column)
            run.read_until(lambda out: TITLE in out, "the title")
            run.settle()
            check(EDITOR not in run.output, "still on the title")
            run.send(b" ")
            run.read_until(lambda out: EDITOR in out, "the editor")
            run.settle()
            shown = run.output[asked:]
            check(b"[1;%dR" % column not in shown and b"ab" not in shown, "nothing typed is echoed")
            rules[width] = shown.count(RULE)
            run.send(b"9")
            check(run.wait_exit() == 0, "quits with 9")
    # Wide: one ━ per double-width cell; narrow: one per column.
    check(rules["wide"] * 2 <= rules["narrow"] * 1.05 and rules["wide"] > 0, "rules drawn: %r" % rules)


@serial
def test_probe_without_answer_waits_briefly_and_a_late_answer_is_no_key(programs):
    with PtyRun(programs.zimbela, {}) as run:
        run.read_until(lambda out: PROBE in out, "the probe")
        asked = time.monotonic()
        run.read_until(lambda out: TITLE in out, "the title")
        waited = time.monotonic() - asked
        check(0.1 <= waited < 1.0, "the title came %.3f s after the question" % waited)
        check("ビープ音楽".encode() in run.output, "no answer: UTF-8, as the locale says")
        run.settle()
        # The answer, late: taken, never read as a key (it is also Shift+F3,
        # which would leave the title).
        run.send(b"\x1b[1;2R")
        run.settle(0.5)
        check(EDITOR not in run.output, "the late answer acted as a key")
        run.send(b" ")
        run.read_until(lambda out: EDITOR in out, "the editor")
        run.send(b"9")
        check(run.wait_exit() == 0, "quits with 9")


def test_ambiguous_override_skips_the_width_question(programs):
    counts = {}
    for value in ("wide", "narrow"):
        with PtyRun(programs.zimbela, {"ZIMBELA_AMBIGUOUS": value}) as run:
            answer_encoding(run)
            run.read_until(lambda out: TITLE in out, "the title")
            run.send(b" ")
            run.read_until(lambda out: EDITOR in out, "the editor")
            run.settle()
            check(run.output.count(PROBE) == 1, "%s: only the question of the encoding" % value)
            counts[value] = run.output.count(RULE)
            run.send(b"9")
            run.wait_exit()
    check(counts["wide"] * 2 <= counts["narrow"] * 1.05, "rules drawn: %r" % counts)


def c1_free(data):
    return not any(0x80 <= b <= 0x9F for b in data)


def test_eight_bit_terminal_gets_no_utf8(programs):
    # A terminal whose cursor the two bytes of \u00e2 moved two columns, as
    # xterm in Latin-1 does: under C or a UTF-8 locale it gets ASCII only,
    # never a byte of 0x80-0x9F (its C1 controls).
    for lang in ("C", "C.UTF-8", None):
        with PtyRun(programs.zimbela, {"LANG": lang}, files={"ZIMBELA.TXT": SONG}) as run:
            answer_encoding(run, column=3, ahead=True)
            answered = run.output.index(PROBE) + len(PROBE)
            run.read_until(lambda out: TITLE in out, "the title")
            run.send(b" ")
            run.read_until(lambda out: b"0001" in out[answered:], "the editor")
            run.settle()
            after = run.output[answered:]
            check(c1_free(run.output), "LANG=%s: a C1 byte was written" % lang)
            check(all(b < 0x80 for b in after), "LANG=%s: a byte above ASCII after the answer: %r" % (
                lang, [hex(b) for b in after if b >= 0x80][:10]))
            check(PROBE not in after, "no question of the width: nothing ambiguous is written")
            # The stand-ins keep the grid: staff lines, bar lines, the panel.
            for shown in (b"====", b"+=", b"[hn]", b"[.]", b"[|]"):
                check(shown in after, "LANG=%s: %r is shown" % (lang, shown))
            run.send(b"9")
            check(run.wait_exit() == 0, "quits with 9")


def test_eight_bit_answer_keeps_the_locales_codeset(programs):
    env = {"LOCPATH": private_locale("eucjp"), "LANG": "ja_JP.eucJP", "LC_ALL": "ja_JP.eucJP"}
    with PtyRun(programs.zimbela, env, files={"ZIMBELA.TXT": SONG}) as run:
        answer_encoding(run, column=3)
        run.read_until(lambda out: "ビープ音楽".encode("euc_jp") in out, "the title in EUC-JP")
        run.send(b" ")
        run.read_until(lambda out: "小節 0001".encode("euc_jp") in out, "the editor in EUC-JP")
        run.settle()
        run.output.decode("euc_jp")  # strict: every byte is EUC-JP
        run.send(b"9")
        check(run.wait_exit() == 0, "quits with 9")


def test_utf8_answer_under_another_codeset_gets_utf8(programs):
    # The locale says EUC-JP, the terminal answers as a UTF-8 one does: it
    # gets UTF-8, and the keys typed are read as UTF-8 too.
    env = {"LOCPATH": private_locale("eucjp"), "LANG": "ja_JP.eucJP", "LC_ALL": "ja_JP.eucJP"}
    with PtyRun(programs.zimbela, env, files={"ZIMBELA.TXT": SONG}) as run:
        answer_encoding(run, column=2)
        run.read_until(lambda out: out.count(PROBE) == 2, "the width question")
        run.send(b"\x1b[1;2R")
        run.read_until(lambda out: "ビープ音楽".encode() in out, "the title in UTF-8")
        run.send(b" ")
        run.read_until(lambda out: "小節 0001".encode() in out, "the editor in UTF-8")
        run.settle()
        run.output[run.output.rindex(PROBE) + len(PROBE):].decode("utf-8")  # strict
        run.send(b"9")
        check(run.wait_exit() == 0, "quits with 9")


# --- terminals and locales ---

def test_terminals_that_cannot_address_the_cursor_are_refused(programs):
    cases = [
        ("dumb", "zimbela: the terminal TERM=dumb cannot move the cursor"),
        ("zimbela-no-such-terminal", "zimbela: no terminfo entry for TERM=zimbela-no-such-terminal"),
        (None, "zimbela: TERM is not set"),
    ]
    for term_name, message in cases:
        with Terminal(programs.zimbela, env={"TERM": term_name}) as term:
            restored, status = term.wait_exit()
            rows = term.rows()
            check(status == 1 and restored, "TERM=%s: exit %d, restored %s" % (term_name, status, restored))
            check(rows[1] == message, "TERM=%s: %r" % (term_name, rows[1]))
            check(rows[0] == "E2E SHELL BEFORE" and rows[2] == "TTY RESTORED", "one line only:\n" + "\n".join(rows))
            check(not term.alternate_screen(), "the terminal was not taken")


def test_any_locale_without_utf8_name_writes_utf8(programs):
    for lang in ("C", "POSIX", None):
        with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}, env={"LANG": lang}) as term:
            start_editor(term)
            term.wait_screen("editor_song_dosv")
            term.send("9")
            term.wait_exit()


def test_euc_jp_locale_gets_the_text_in_euc_jp(programs):
    env = {"LOCPATH": private_locale("eucjp"), "LANG": "ja_JP.eucJP"}
    with PtyRun(programs.zimbela, env, files={"ZIMBELA.TXT": SONG}) as run:
        run.read_until(lambda out: "ビープ音楽".encode("euc_jp") in out, "the title in EUC-JP")
        run.send(b" ")
        run.read_until(lambda out: "小節 0001".encode("euc_jp") in out, "the editor in EUC-JP")
        run.settle()
        text = run.output.decode("euc_jp")  # strict: every byte is EUC-JP
        for shown in ("１音符だ", "━", "┿", "♭", "ｶｳﾝﾄ", "作成ソフト"):
            check(shown in text, "%s is shown" % shown)
        # EUC-JP has no ↕: its ASCII stand-in keeps the cell.
        check("[|]" in text and "↕" not in text, "the stand-in for ↕")
        run.send(b"9")
        check(run.wait_exit() == 0, "quits with 9")


def test_few_colours_and_monochrome_keep_the_roles_apart(programs):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}, term="xterm") as term:
        start_editor(term)
        term.wait_screen("editor_song_dosv")
        rows = term.rows(escapes=True)
        check("47m" in rows[1] and "46m" in rows[1], "white page, cyan panel: %r" % rows[1])
        check("\x1b[1m\x1b[31m60" in rows[23] or "1;31m60" in rows[23], "the cursor's column bold red: %r" % rows[23])
        check(not term.cursor_visible(), "the cursor is hidden")
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}, term="vt100") as term:
        start_editor(term)
        term.wait_screen("editor_song_dosv")
        rows = term.rows(escapes=True)
        check("\x1b[7m" not in rows[1].split("\x1b[7m ")[0], "the page is not reversed: %r" % rows[1])
        check("\x1b[4m60" in rows[23] and "\x1b[4m480" in rows[24], "the cursor's column underlined")
        check("\x1b[4m62" not in rows[23], "the other columns plain")
        # vt100 cannot hide the cursor: it waits in the bottom-right cell.
        check(term.query("#{cursor_x},#{cursor_y}") == "79,24", "cursor at " + term.query("#{cursor_x},#{cursor_y}"))


run_tests(globals())
