"""The song the terminal tests show, and the way from the title into the
editor."""

# Notes with accidentals, a rest, a repeat mark and enough length for bar
# lines in the window at the default measure length of 1920 ms.
SONG = " 60 480 62 480 0 480 61 480\n 63 240 -2 2 65 240 67 960 70 480 0 960 72 480\n"


def start_editor(term, pc98=False):
    """From the title screen into the editor."""
    term.wait_screen("title_pc98" if pc98 else "title_dosv")
    term.send("Space")
