#include "cli/song_render.h"

#include <array>

#include "cli/song_loading.h"
#include "play/player.h"
#include "song/song_store.h"
#include "sound/render_host.h"

namespace {

// The pitch of each frequency the player sounds, found by asking the
// player: sound_pitch gives each pitch its own frequency.
std::array<uint8_t, 65536> pitch_of_frequency(RenderHost& host) {
    std::array<uint8_t, 65536> pitch{};
    for (int16_t p = PITCH_LOWEST; p <= PITCH_HIGHEST; ++p) {
        host.clear_log();
        sound_pitch(p);
        if (!host.log().empty()) pitch[host.log().back().hz] = static_cast<uint8_t>(p);
    }
    host.clear_log();
    return pitch;
}

// Attaches a host for the life of the object.
class Attached {
public:
    explicit Attached(Host& host) { console_attach(&host); }
    ~Attached() { console_attach(nullptr); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
};

}  // namespace

bool play_song_file(const std::string& path, SongPlay& play, std::string& error) {
    RenderHost host;
    Attached attached(host);
    const auto pitch = pitch_of_frequency(host);
    if (!load_song_at(path, error)) return false;

    // Play starts here, after the load's pause: its first tone_off is time 0,
    // and its last, after the last note or rest, is the end.
    host.clear_log();
    host.limit_play(MAX_RENDER_MS, MAX_RENDER_CHANGES);
    cursor = 0;
    play_song(0);
    if (host.limit_reached()) {
        error = "plays longer than 10 hours or more than 4 million notes, too long to export";
        return false;
    }
    const std::vector<LoggedTone>& log = host.log();
    const uint64_t start = log.front().time_ms;
    play = {};
    play.end_ms = static_cast<uint32_t>(log.back().time_ms - start);
    play.changes.reserve(log.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        const LoggedTone& tone = log[i];
        const auto at = static_cast<uint32_t>(tone.time_ms - start);
        play.changes.push_back({static_cast<double>(at), static_cast<double>(tone.hz)});
        // The final tone_off follows every tone, so each has an end.
        if (tone.hz != 0 && i + 1 < log.size() && log[i + 1].time_ms > tone.time_ms)
            play.notes.push_back({at, static_cast<uint32_t>(log[i + 1].time_ms - tone.time_ms), pitch[tone.hz]});
    }
    return true;
}
