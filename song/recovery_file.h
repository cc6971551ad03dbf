// The safety net for unsaved edits: quitting never saves ZIMBELA.TXT, but
// whenever the song in memory is about to be lost with edits that the file
// does not hold (the program ends, or 7 loads over it), the song is written
// to ZIMBELA.SAV beside it, in the same format and through the same safe
// replace as a save. Renamed to ZIMBELA.TXT it loads as the song it was.
#pragma once

constexpr const char* RECOVERY_FILE_NAME = "ZIMBELA.SAV";

enum class Recovery {
    NotNeeded,  // nothing unsaved: no file written
    Written,    // the song is in the recovery file
    Failed,     // there were unsaved edits and the file could not be written
};

// Writes the song to the recovery file when it holds unsaved edits. Shows
// nothing.
Recovery keep_unsaved_song();

// The line for standard error at the end of the run: where the song is, or
// that it could not be kept. `at_exit` is what the end of the run did;
// `kept_before` whether 7 wrote the recovery file earlier in the run.
// nullptr when there is nothing to say.
const char* recovery_message(Recovery at_exit, bool kept_before);
