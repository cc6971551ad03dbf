// The safety net for unsaved edits: quitting never saves the song file, but
// whenever the song in memory is about to be lost with edits that the file
// does not hold (the program ends, or 7 loads over it), the song is written
// to a recovery file, in the same format: beside the song (ZIMBELA.SAV), or
// where that cannot be, in the user's state directory
// ($XDG_STATE_HOME/zimbela, by default ~/.local/state/zimbela), or last in a
// private directory in /tmp. A recovery file is always a new file under the
// first free name (ZIMBELA.SAV, ZIMBELA.SAV.1, ...): it never replaces
// another run's recovery file or an earlier one of this run, never follows a
// link and never writes into anything else that stands under the name.
// Renamed to the song's name it loads as the song it was.
#pragma once

#include "song/song_names.h"

enum class Recovery {
    NotNeeded,  // nothing unsaved: no file written
    Written,    // the song is in a recovery file
    Failed,     // there were unsaved edits and no recovery file could be written
};

// Why the song is kept: 7 loads over it, or the program ends.
enum class KeptFor { Load, Exit };

// Starts a run: no recovery file written yet, and nothing edited.
void forget_recovery_files();

// Writes the song to a new recovery file when it holds unsaved edits, and
// notes where. Shows nothing.
Recovery keep_unsaved_song(KeptFor why);

// The lines for standard error at the end of the run: where each recovery
// file of the run is; where none could be written anywhere, one line that
// says so and the song itself after it, as the song file holds it. `at_exit`
// is what the end of the run did. nullptr when there is nothing to say.
const char* recovery_message(Recovery at_exit);
