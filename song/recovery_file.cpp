#include "song/recovery_file.h"

#include <unistd.h>

#include <cstdio>

#include "song/song_file.h"
#include "song/unsaved_edits.h"

namespace {

char directory[4096];
char message[sizeof directory + 160];

// The current directory for the message, with control characters shown as
// '?' so that a strange directory name cannot act on the terminal; "." when
// it cannot be found.
const char* shown_directory() {
    if (!getcwd(directory, sizeof directory)) return ".";
    for (char* c = directory; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';
    return directory;
}

}  // namespace

Recovery keep_unsaved_song() {
    if (!song_has_unsaved_edits()) return Recovery::NotNeeded;
    return write_song_file(RECOVERY_FILE_NAME, nullptr) ? Recovery::Written : Recovery::Failed;
}

const char* recovery_message(Recovery at_exit, bool kept_before) {
    const char* where = shown_directory();
    const char* sep = where[0] == '/' && where[1] == '\0' ? "" : "/";
    int n = -1;
    if (at_exit == Recovery::Written)
        n = std::snprintf(message, sizeof message,
                          "zimbela: unsaved edits kept in %s%s%s (rename it to %s to load it)", where, sep,
                          RECOVERY_FILE_NAME, SONG_FILE_NAME);
    else if (at_exit == Recovery::Failed)
        n = std::snprintf(message, sizeof message, "zimbela: unsaved edits lost: %s%s%s could not be written",
                          where, sep, RECOVERY_FILE_NAME);
    else if (kept_before)
        n = std::snprintf(message, sizeof message,
                          "zimbela: the song that 7 replaced is kept in %s%s%s (rename it to %s to load it)",
                          where, sep, RECOVERY_FILE_NAME, SONG_FILE_NAME);
    return n > 0 ? message : nullptr;
}
