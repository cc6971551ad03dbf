#include "cli/song_render.h"

#include "cli/song_loading.h"
#include "console/console.h"
#include "play/player.h"
#include "song/song_store.h"
#include "virtual_host/virtual_host.h"

bool play_song_file(const std::string& path, SongPlay& play, std::string& error) {
    VirtualHost host;  // attached while it lives
    if (!load_song_at(path, error)) return false;

    // play_song(0) from the first note, without its key test (no key comes)
    // and without the cleared screen after: the same steps, each of which
    // leaves the position just past the note it sounded.
    host.tones.clear();
    const uint64_t start = host.now_ms;
    play = {};
    int16_t position = 0;
    int16_t repeat_counter = 0;
    tone_off();
    for (;;) {
        const uint64_t at = host.now_ms - start;
        if (play_step(note_table, position, repeat_counter) != 0) break;
        const Note& note = note_table[position - 1];
        if (at > MAX_RENDER_MS || play.steps.size() >= MAX_RENDER_STEPS) {
            error = "plays longer than 10 hours or more than 4 million notes, too long to export";
            return false;
        }
        play.steps.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(note.length),
                              static_cast<uint8_t>(note.pitch), static_cast<uint16_t>(position - 1)});
    }
    tone_off();
    if (host.now_ms - start > MAX_RENDER_MS) {
        error = "plays longer than 10 hours or more than 4 million notes, too long to export";
        return false;
    }
    play.end_ms = static_cast<uint32_t>(host.now_ms - start);
    play.changes.reserve(host.tones.size());
    for (const ToneEvent& tone : host.tones)
        play.changes.push_back({static_cast<double>(tone.time_ms - start), static_cast<double>(tone.hz)});
    return true;
}
