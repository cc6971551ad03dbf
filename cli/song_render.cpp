#include "cli/song_render.h"

#include <string>

#include "cli/song_loading.h"
#include "console/console.h"
#include "play/player.h"
#include "song/song_store.h"

namespace {

constexpr const char* TOO_LONG = "plays longer than 10 hours or more than 4 million notes, too long to export";

// What a play of the loaded song hands on: each step's note, and each tone
// change as soon as it is made. Either may be empty.
struct PlayCalls {
    std::function<void(const PlayedNote&)> step;
    std::function<bool(const ToneChange&)> tone;
};

// play_song(0) from the first note, without its key test (no key comes)
// and without the cleared screen after: the same steps, each of which
// leaves the position just past the note it sounded. The host's log of
// tones is emptied after every step, so that it never grows. False with the
// reason in error when the song plays too long, or when calls.tone refused
// a change (error empty).
bool play_loaded_song(VirtualHost& host, const PlayCalls& calls, uint32_t& end_ms, std::string& error) {
    host.tones.clear();
    const uint64_t start = host.now_ms;
    int16_t position = 0;
    int16_t repeat_counter = 0;
    std::size_t steps = 0;
    // Hands on the tone changes logged since the last call.
    auto pass_tones = [&] {
        bool ok = true;
        for (const ToneEvent& tone : host.tones)
            ok = ok && (!calls.tone || calls.tone({static_cast<double>(tone.time_ms - start), double(tone.hz)}));
        host.tones.clear();
        return ok;
    };
    tone_off();
    for (;;) {
        const uint64_t at = host.now_ms - start;
        if (play_step(note_table, position, repeat_counter) != 0) break;
        if (at > MAX_RENDER_MS || ++steps > MAX_RENDER_STEPS) {
            error = TOO_LONG;
            return false;
        }
        const Note& note = note_table[position - 1];
        if (calls.step)
            calls.step({static_cast<uint32_t>(at), static_cast<uint32_t>(note.length),
                        static_cast<uint8_t>(note.pitch), static_cast<uint16_t>(position - 1)});
        if (!pass_tones()) return false;
    }
    tone_off();
    if (!pass_tones()) return false;
    if (host.now_ms - start > MAX_RENDER_MS) {
        error = TOO_LONG;
        return false;
    }
    end_ms = static_cast<uint32_t>(host.now_ms - start);
    return true;
}

}  // namespace

bool play_song_file(const std::string& path, SongPlay& play, std::string& error) {
    VirtualHost host;  // attached while it lives
    if (!load_song_at(path, error)) return false;
    play = {};
    PlayCalls calls;
    calls.step = [&](const PlayedNote& note) { play.steps.push_back(note); };
    calls.tone = [&](const ToneChange& change) {
        play.changes.push_back(change);
        return true;
    };
    return play_loaded_song(host, calls, play.end_ms, error);
}

bool SongSound::load(const std::string& path, std::string& error) {
    return load_song_at(path, error) && play_loaded_song(host_, {}, end_ms_, error);
}

bool SongSound::play(const std::function<bool(const ToneChange&)>& tone) {
    PlayCalls calls;
    calls.tone = tone;
    uint32_t end_ms = 0;
    std::string error;
    return play_loaded_song(host_, calls, end_ms, error) && end_ms == end_ms_;
}
