"""End-to-end: the sound card is the clock of a play. zimbela --play on a
card whose crystal runs 0.1 % fast, then one 0.1 % slow (a pipe sink read
at that rate, tests/e2e/drifting_card.py), and key 2 in the editor on the
fast one: every onset where the song puts it in the card's samples, and the
last note heard to its end before the play ends or the stream pauses.
Timed by the system clock, the play would be 12 ms off by its end.

    python3 sound_clock_e2e.py --zimbela build/zimbela
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_analysis  # noqa: E402
import sound_songs  # noqa: E402
from drifting_card import RATE, DriftingCard  # noqa: E402
from sound_recording import TmuxZimbela, kept_for_failure, no_problems, run_check, song_seconds  # noqa: E402
from zimbela_e2e import run_tests, serial  # noqa: E402

# Ten times the 100 ppm of an ordinary crystal: a fault shows in a
# 12-second play.
PPM = 1000
# Legato changes, rests, short and long notes: 800 ms, 15 times. The last
# note is followed by a rest much shorter than the sink's delay (43 ms): a
# play that ends before the sink has played what it holds cuts that note
# short (by 33 ms on the slow card, where the sink's delay was not waited
# for). The rest covers what this sink holds beyond the delay it reports:
# part of the block it is writing, which it drops when its last stream goes.
BAR = [(69, 200), (72, 150), (76, 100), (0, 50), (79, 250), (0, 50)]
SONG = BAR * 15 + [(72, 200), (0, 10)]
ONSET_MS = 1.0


def play_on_card(zimbela, ppm):
    """Problems of one --play on a card off by ppm."""
    with tempfile.TemporaryDirectory(prefix="zimbela-card-") as directory:
        with open(os.path.join(directory, "tune.txt"), "w") as f:
            f.write(sound_songs.song_text(SONG))
        env = dict(os.environ, PULSE_SINK="zimbela_card")
        with DriftingCard(directory, ppm) as card:
            time.sleep(0.3)
            result = subprocess.run([zimbela, "--play", "tune.txt"], cwd=directory, env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, timeout=60)
            time.sleep(0.3)
        problems = judged(card, "--play, card %+d ppm" % ppm)
        if result.returncode != 0:
            problems.append("--play: status %d %r" % (result.returncode, result.stderr))
        return problems


def judged(card, what):
    """The problems of the song as the card played it: its notes, every
    onset within ONSET_MS, and the last note's end."""
    found, _ = sound_analysis.find_notes(card.samples(), RATE)
    problems, errors, end = sound_analysis.compare(found, sound_analysis.expected_events(SONG), RATE)
    problems = ["%s: %s" % (what, p) for p in problems]
    if errors:
        largest = max(abs(e) for e in errors)
        print("%s: %d notes, largest onset error %.3f ms, the last note's end %+.3f ms" %
              (what, len(found), largest, end if end is not None else float("nan")))
        if largest > ONSET_MS:
            problems.append("%s: an onset %.3f ms off" % (what, largest))
    if problems:
        problems.append(kept_for_failure(card.path, found))
    return problems


def editor_play_on_card(zimbela, ppm):
    """Problems of one play with key 2 in the editor on a card off by ppm:
    the play's notes in place, and its last one heard whole before the
    stream pauses."""
    with tempfile.TemporaryDirectory(prefix="zimbela-card-") as directory:
        with open(os.path.join(directory, "ZIMBELA.TXT"), "w") as f:
            f.write(sound_songs.song_text(SONG))
        with DriftingCard(directory, ppm) as card:
            run = TmuxZimbela(zimbela, directory, {"PULSE_SINK": card.sink})
            try:
                failed = run.to_the_editor()
                if failed:
                    return [failed]
                run.key("2")
                time.sleep(song_seconds(SONG) + 1.0)
            finally:
                run.close()
        return judged(card, "key 2, card %+d ppm" % ppm)


def play_on_drifting_cards(zimbela):
    return play_on_card(zimbela, PPM) + play_on_card(zimbela, -PPM)


@serial
def test_zimbela_play_keeps_to_a_drifting_card(programs):
    no_problems(run_check(play_on_drifting_cards, programs.zimbela))


@serial
def test_zimbela_editor_keeps_to_a_drifting_card(programs):
    no_problems(run_check(lambda zimbela: editor_play_on_card(zimbela, PPM), programs.zimbela))


if __name__ == "__main__":
    run_tests(globals())
