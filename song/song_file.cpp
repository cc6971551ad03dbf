#include "song/song_file.h"

#include "screen/machine_profile.h"
#include "song/song_store.h"

// Until the song file is read, every load gives the empty song.
void load_song() {
    note_count = 0;
    note_table[0].pitch = PITCH_END;
    staff_offset = 0;
    cursor = 0;
    clear_and_pause();
}

void save_song() {}
