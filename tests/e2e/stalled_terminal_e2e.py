"""End-to-end sound with a terminal that stops reading: key 1 (the screen
follows the play) on a pseudo-terminal that the test stops reading for 5 s,
recorded from the null sink of pulse_server.sh (PULSE_SERVER set). The
tones keep their times; the output does not pile up while the terminal
reads nothing; once it reads again the screen shows where the play is.

    python3 stalled_terminal_e2e.py --zimbela build/zimbela
"""

import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_analysis  # noqa: E402
import sound_songs  # noqa: E402
from pty_run import PtyRun  # noqa: E402
from sound_recording import RATE, Recorder, check_plays, recording_said, run_check, sounding_environment  # noqa: E402
from zimbela_e2e import Terminal, check, run_tests, serial  # noqa: E402

# 200 short notes: the screen follows the cursor, so a play draws a frame
# for every note and moves the staff along.
SONG = sound_songs.bench_song()
STALL_FROM_S = 1.5
STALL_S = 5.0
# All the terminal's buffers together hold less than this; a program that
# queued every frame of 5 s would have written far more by the time it
# reads again.
MOST_BYTES_AFTER_THE_STALL = 96 * 1024


def note_at(song, seconds):
    """The 1-based number of the note that plays `seconds` into the song."""
    t = 0.0
    for k, (_, ms) in enumerate(song):
        t += ms / 1000
        if t > seconds:
            return k + 1
    return len(song)


def replayed_screen(directory, output):
    """What a terminal shows after `output`: the bytes written into a tmux
    window of 80 x 25, its rows read back."""
    path = os.path.join(directory, "output.bin")
    with open(path, "wb") as f:
        f.write(output)
    with Terminal("/bin/sh", args=["-c", "cat '%s'; sleep 30" % path], env={"TERM": "xterm-256color"}) as term:
        deadline = time.monotonic() + 10
        rows = term.rows()
        while time.monotonic() < deadline:
            time.sleep(0.3)
            again = term.rows()
            if again == rows and any(r.strip() for r in rows):
                break
            rows = again
        return rows


def shown_position(rows):
    """The note number the status panel shows beside 位置, or None."""
    for row in rows:
        found = re.search("位置\\s*(\\d+)", row)
        if found:
            return int(found.group(1))
    return None


def play_through_a_stall(zimbela):
    problems = []
    with tempfile.TemporaryDirectory(prefix="zimbela-stall-") as directory:
        path = os.path.join(directory, "recording.raw")
        recorder = Recorder(path)
        time.sleep(0.3)
        try:
            with PtyRun(zimbela, env=dict(sounding_environment(), TERM="xterm-256color"),
                        files={"ZIMBELA.TXT": sound_songs.song_text(SONG)}) as run:
                run.to_editor()
                run.send(b"1")
                started = time.monotonic()
                time.sleep(STALL_FROM_S)
                run.stall()
                time.sleep(STALL_S)
                before = run.written_count()
                run.resume()
                time.sleep(0.3)
                # Not in the middle of a frame: up to a pause in the output.
                try:
                    run.wait_quiet(0.01, 0.3)
                except AssertionError:
                    pass
                after = run.written()
                at = time.monotonic() - started
                time.sleep(max(0.0, sum(ms for _, ms in SONG) / 1000 - (time.monotonic() - started)) + 0.8)
                late = run.written_count() - before
                run.finish()
            catch_up = len(after) - before
            print("written after the stall: %d bytes in the first 0.3 s, %d in all" % (catch_up, late))
            if catch_up > MOST_BYTES_AFTER_THE_STALL:
                problems.append("%d bytes came at once after the stall: the output piled up" % catch_up)
            rows = replayed_screen(directory, after)
            shown = shown_position(rows)
            # The screen as the terminal shows it 0.3 s after it reads again,
            # against the note that plays then (a frame may be a note behind).
            playing = note_at(SONG, at - 0.3), note_at(SONG, at)
            print("0.3 s after the stall the screen shows note %s; notes %d-%d played then" % (shown, *playing))
            if shown is None or not playing[0] - 2 <= shown <= playing[1]:
                problems.append("0.3 s after the stall the screen shows note %s, the play was at notes %d-%d:\n%s" %
                                (shown, playing[0], playing[1], "\n".join(rows)))
        finally:
            recorder.stop()
        samples = sound_analysis.read_raw(path, RATE)
    found, _ = sound_analysis.find_notes(samples, RATE)
    problems += check_plays(found, SONG, 1, "key 1 through a 5 s stall of the terminal", samples)
    # Each tone until its end or the next onset: none longer than the
    # song's longest note.
    longest = max(ms for _, ms in SONG)
    for k, note in enumerate(found):
        stop = note["end"] if note["end"] is not None else (found[k + 1]["onset"] if k + 1 < len(found) else None)
        if stop is not None and (stop - note["onset"]) / RATE * 1000 > longest + 2:
            problems.append("note %d sounds %.1f ms, the longest in the song is %d ms" %
                            (k, (stop - note["onset"]) / RATE * 1000, longest))
    return problems


@serial
def test_a_stalled_terminal_does_not_hold_the_sound(programs):
    problems = run_check(play_through_a_stall, programs.zimbela)
    check(not problems, "\n".join(problems))


if __name__ == "__main__":
    run_tests(globals())
