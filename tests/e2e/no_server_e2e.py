"""End-to-end: the editor on a machine with no sound server leaves nothing
behind: no pulse-* directory in $TMPDIR, nothing in the runtime directory,
no ~/.config/pulse, and a $HOME that was missing still missing, after the
title, the editor and a play (which looks for the output again).

    python3 no_server_e2e.py --zimbela build/zimbela editor_without_a_server_leaves_nothing
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_run import PtyRun  # noqa: E402
from zimbela_e2e import check, run_tests  # noqa: E402


def tree(path):
    """Every path below path, relative to it; None where path is missing."""
    if not os.path.exists(path):
        return None
    found = []
    for directory, dirs, files in os.walk(path):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(directory, name), path))
    return sorted(found)


# (what, whether HOME is missing, whether there is a runtime directory; in
# the run's private tree otherwise)
CASES = [
    ("no runtime directory, HOME missing", True, False),
    ("an empty runtime directory", False, True),
]


def test_editor_without_a_server_leaves_nothing(programs):
    for what, home_missing, runtime in CASES:
        with tempfile.TemporaryDirectory(prefix="zimbela-no-server-") as outer:
            env = {"PULSE_SERVER": None, "PULSE_RUNTIME_PATH": None, "SDL_AUDIODRIVER": None}
            if home_missing:
                env.update({"HOME": os.path.join(outer, "missing"), "XDG_CONFIG_HOME": None,
                            "XDG_CACHE_HOME": None, "XDG_DATA_HOME": None, "XDG_STATE_HOME": None})
            if not runtime:
                env["XDG_RUNTIME_DIR"] = None
            with PtyRun(programs.zimbela, env=env, files={"ZIMBELA.TXT": " 69 100\n"}) as run:
                scratch = run.scratch
                watched = (outer, scratch.home, scratch.runtime, scratch.tmp)
                before = {p: tree(p) for p in watched}
                run.wait_title()
                run.send(b" ")
                run.read_until(lambda out: "位置".encode() in out, "the editor")
                run.send(b"2")  # a play looks for the output again
                time.sleep(0.5)
                run.finish()
                after = {p: tree(p) for p in watched}
            for path in watched:
                check(after[path] == before[path],
                      "%s: %s held %s before, %s after" % (what, path, before[path], after[path]))


if __name__ == "__main__":
    run_tests(globals())
