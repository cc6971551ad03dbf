#include "cli/song_loading.h"

#include "song/song_file.h"
#include "song/song_store.h"

bool load_song_at(const std::string& path, std::string& error) {
    FileError why;
    SongFileState state = read_song_file_state(path.c_str(), why);
    if (state != SongFileState::Good) {
        // A file that could not be opened says why; one that opened is no song.
        if (state == SongFileState::Unreadable) error = std::string("cannot be read: ") + file_error_text(why);
        else if (why.code != 0 || why.reason) error = file_error_text(why);
        else error = "not a song file (pairs of pitch and length expected)";
        return false;
    }
    // What the command loop does before every key: play sees the song so.
    renumber_song();
    if (note_count == 0) {
        error = "no notes";
        return false;
    }
    return true;
}
