"""Bytes written to the terminal for one cursor step (right arrow) on a full
window of notes, against a full repaint of the screen (Ctrl-L), in an
xterm-256color terminal of 80 x 25, side by side for a terminal that draws
East Asian ambiguous characters one column wide and one that draws them two
(ZIMBELA_AMBIGUOUS, as the start-up probe would find). Also counts the cells
whose character changes with the step, where tmux is there to show the
screen (one-column terminal).

    python3 bench/terminal_bytes.py build/zimbela
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from pty_run import PtyRun  # noqa: E402
from tmux_socket import remove_tmux_socket  # noqa: E402

RIGHT = b"\x1bOC"  # the right arrow in the keypad mode that curses switches on
REPAINT = b"\x0c"  # Ctrl-L
STEPS = 8

# Sixty notes of all kinds: sharps and flats, rests, repeat marks, lengths
# from whole to sixteenth, so every slot of the window is busy.
def song():
    pitches = [60, 61, 63, 0, 65, 66, 68, 70, 72, 74, 76, 0, 79, 81, 55, 53]
    lengths = [480, 240, 960, 120, 480, 1440, 240, 480]
    notes = []
    for i in range(60):
        if i % 13 == 12:
            notes.append((-2, 2))
        else:
            notes.append((pitches[i % len(pitches)], lengths[i % len(lengths)]))
    return "".join(" %d %d" % n for n in notes) + "\n"


def bytes_for(run, key):
    before = run.written_count()
    run.send(key)
    time.sleep(0.05)
    run.wait_quiet(0.3)
    return run.written_count() - before


def pty_figures(program, work, ambiguous):
    with PtyRun(program, env={"SDL_AUDIODRIVER": "none", "ZIMBELA_AMBIGUOUS": ambiguous}, cwd=work) as run:
        run.wait_title()
        run.send(b" ")
        run.wait_quiet(0.5)
        steps = [bytes_for(run, RIGHT) for _ in range(STEPS)]
        repaint = bytes_for(run, REPAINT)
        run.finish()
    return steps, repaint


def columns(row):
    """A captured row as one entry per terminal column."""
    cells = []
    for ch in row:
        cells.append(ch)
        if unicodedata.east_asian_width(ch) in "WF":
            cells.append("")
    return cells + [" "] * (80 - len(cells))


def changed_cells(program, work):
    """Cells whose character differs after one step, as tmux shows them."""
    if shutil.which("tmux") is None:
        return None
    socket = "zimbela-bench-%d" % os.getpid()
    tmux = ["tmux", "-L", socket, "-f", "/dev/null", "-u"]
    env = dict(os.environ, LANG="C.UTF-8")
    env.pop("LC_ALL", None)
    env.pop("TMUX", None)

    def call(*args):
        return subprocess.run(tmux + list(args), capture_output=True, env=env, check=True).stdout.decode()

    command = "env TERM=tmux-256color LANG=C.UTF-8 SDL_AUDIODRIVER=none %s; sleep 60" % program
    call("new-session", "-d", "-x", "80", "-y", "25", "-c", work, "-s", "b", command)
    try:
        time.sleep(1.0)
        call("send-keys", "-t", "b", "Space")
        time.sleep(0.8)
        counts = []
        for _ in range(STEPS):
            before = call("capture-pane", "-p", "-t", "b").split("\n")[:25]
            call("send-keys", "-t", "b", "Right")
            time.sleep(0.4)
            after = call("capture-pane", "-p", "-t", "b").split("\n")[:25]
            counts.append(sum(a != b for r0, r1 in zip(before, after) for a, b in zip(columns(r0), columns(r1))))
        return counts
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True, env=env)
        remove_tmux_socket(socket, env)


def main():
    program = os.path.abspath(sys.argv[1])
    figures = {}
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "ZIMBELA.TXT"), "w") as f:
            f.write(song())
        for ambiguous in ("narrow", "wide"):
            figures[ambiguous] = pty_figures(program, work, ambiguous)
        cells = changed_cells(program, work)
    for ambiguous, (steps, repaint) in figures.items():
        mean = sum(steps) / len(steps)
        print("ambiguous %-6s bytes per right-arrow step on a full window of notes: mean %.0f (steps: %s); "
              "full repaint (Ctrl-L): %d; a step is %.1f %% of a repaint"
              % (ambiguous, mean, " ".join(str(s) for s in steps), repaint, 100.0 * mean / repaint))
    if cells:
        mean = sum(figures["narrow"][0]) / len(figures["narrow"][0])
        mean_cells = sum(cells) / len(cells)
        print("cells whose character changes with a step (narrow): mean %.0f (steps: %s), %.1f bytes per changed cell"
              % (mean_cells, " ".join(str(c) for c in cells), mean / mean_cells if mean_cells else 0))


if __name__ == "__main__":
    main()
