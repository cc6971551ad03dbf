"""The screens' language end to end: English screens cell for cell where the
Japanese ones stand, chosen by the message locale as gettext programs choose,
and wherever the terminal cannot show Japanese."""

import functools
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_run import PtyRun  # noqa: E402
from zimbela_e2e import Terminal, check, private_locale, run_tests  # noqa: E402

SONG = " 60 480 62 480 0 480 61 480\n 63 240 -2 2 65 240 67 960 70 480 0 960 72 480\n"
ENGLISH = {"LANG": "en_US.UTF-8"}
TITLE_EN = "Beep music maker ZIMBELA"
TITLE_JA = "ビープ音楽"
PROBE = b"\x1b[6n"


def start_editor(term, pc98=False):
    term.wait_screen("title_pc98_en" if pc98 else "title_dosv_en")
    term.send("Space")


def test_title_screen_english(programs, ambiguous="narrow"):
    with Terminal(programs.zimbela, env=ENGLISH, ambiguous=ambiguous) as term:
        term.wait_screen("title_dosv_en")


def test_title_screen_pc98_english(programs, ambiguous="narrow"):
    with Terminal(programs.zimbela98, env=ENGLISH, ambiguous=ambiguous) as term:
        term.wait_screen("title_pc98_en")


def test_editor_song_english(programs, ambiguous="narrow"):
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": SONG}, env=ENGLISH, ambiguous=ambiguous) as term:
        start_editor(term)
        term.wait_screen("editor_song_dosv_en")
        term.send("Right")
        term.wait_screen("editor_song_dosv_right_en")


def test_editor_song_pc98_english(programs, ambiguous="narrow"):
    with Terminal(programs.zimbela98, files={"ZIMBELA.TXT": SONG}, env=ENGLISH, ambiguous=ambiguous) as term:
        start_editor(term, pc98=True)
        term.wait_screen("editor_song_pc98_en")


for _name in ("title_screen_english", "title_screen_pc98_english", "editor_song_english",
              "editor_song_pc98_english"):
    globals()["test_%s_wide" % _name] = functools.partial(globals()["test_" + _name], ambiguous="wide")


def test_messages_in_english(programs):
    # The load's refusal and the save's report, in the cells of the Japanese.
    with Terminal(programs.zimbela, files={"ZIMBELA.TXT": "60 480 X\n"}, env=ENGLISH) as term:
        term.wait_screen("title_dosv_en")
        term.send("Space")
        term.wait_until(lambda: term.rows()[11].strip() == "ZIMBELA.TXT  could not be read.", "the load's message")
        check(term.rows()[11].index("ZIMBELA.TXT") == (82 - 34) // 2 - 1 + 2, "centred as the Japanese")
        term.wait_text("size  0000")
        term.type("+8")
        term.wait_until(lambda: "ZIMBELA.TXT  saved. " in term.rows()[11], "the save's message")
        term.wait_until(lambda: "saved" not in term.rows()[11] and "size  0001" in term.rows()[22], "the editor back")
        term.send("9")
        term.wait_exit()


# The locale variables and the language the title is in.
LOCALES = [
    ({"LANG": "en_US.UTF-8"}, TITLE_EN),
    ({"LANG": "de_DE.UTF-8"}, TITLE_EN),
    ({"LANG": "xx_YY.UTF-8"}, TITLE_EN),
    ({"LANG": "ja_JP.UTF-8"}, TITLE_JA),
    ({"LANG": "C.UTF-8"}, TITLE_JA),
    ({"LANG": None}, TITLE_JA),
    ({"LANG": "ja_JP.UTF-8", "LC_MESSAGES": "en_GB.UTF-8"}, TITLE_EN),
    ({"LANG": "en_US.UTF-8", "LC_ALL": "ja_JP.UTF-8"}, TITLE_JA),
    ({"LANG": "ja_JP.UTF-8", "LANGUAGE": "en"}, TITLE_EN),
    ({"LANG": "de_DE.UTF-8", "LANGUAGE": "fr:ja:en"}, TITLE_JA),
    ({"LC_ALL": "C", "LANGUAGE": "en"}, TITLE_JA),
    ({"LANG": "ja_JP.UTF-8", "ZIMBELA_LANGUAGE": "en"}, TITLE_EN),
    ({"LANG": "en_US.UTF-8", "ZIMBELA_LANGUAGE": "ja"}, TITLE_JA),
]


def test_language_follows_the_message_locale(programs):
    for env, title in LOCALES:
        for program in (programs.zimbela, programs.zimbela98):
            with Terminal(program, env=env) as term:
                term.wait_until(lambda: title in term.rows()[8], "%s: the title in %r" % (env, title))
                term.send("Space")
                term.wait_text("0001")
                term.send("9")
                term.wait_exit()


def test_a_terminal_without_japanese_gets_english(programs):
    # An 8-bit terminal (its cursor moved two columns for the two bytes of
    # the UTF-8 question) under C or a Japanese UTF-8 locale, and a Latin-1
    # locale whose terminal does not answer: English, in plain ASCII.
    latin1 = {"LOCPATH": private_locale("latin1"), "LANG": "de_DE.ISO-8859-1", "LC_ALL": "de_DE.ISO-8859-1"}
    for env, answer in (({"LANG": "C"}, 3), ({"LANG": "ja_JP.UTF-8"}, 3), (latin1, None)):
        with PtyRun(programs.zimbela, env, files={"ZIMBELA.TXT": SONG}) as run:
            if answer:
                run.send(b"\x1b[1;%dR" % answer)
            run.read_until(lambda out: TITLE_EN.encode() in out, "%s: the English title" % env)
            run.send(b" ")
            run.read_until(lambda out: b"pos.  0001" in out, "%s: the English editor" % env)
            run.settle()
            start = run.output.rindex(PROBE) + len(PROBE)
            check(all(b < 0x80 for b in run.output[start:]), "%s: nothing but ASCII" % env)
            run.send(b"9")
            check(run.wait_exit() == 0, "quits with 9")


if __name__ == "__main__":
    run_tests(globals())
