#include "cli/play_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/printable.h"
#include "cli/cli_message.h"
#include "cli/song_loading.h"
#include "cli/song_render.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/host.h"
#include "play/player.h"
#include "process/process_signals.h"
#include "song/song_store.h"
#include "sound/speaker.h"
#include "sound/speaker_host.h"

namespace {

std::string minutes(uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(ms / 60000),
                  static_cast<unsigned long long>(ms / 1000 % 60));
    return text;
}

void write_stderr(const std::string& text) {
    ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

// The progress line: "zimbela: SONG  0:03 / 0:12".
struct ProgressLine {
    std::string head;
    uint32_t total_ms = 0;  // 0: not known
};

void show_progress(void* context, uint64_t played_ns) {
    const auto& line = *static_cast<const ProgressLine*>(context);
    uint64_t ms = played_ns / 1'000'000;
    if (line.total_ms != 0 && ms > line.total_ms) ms = line.total_ms;
    // Back to the line's start, the line written over, the rest of it cleared.
    write_stderr("\r" + line.head + minutes(ms) + (line.total_ms ? " / " + minutes(line.total_ms) : "") + "\x1b[K");
}

class Attached {
public:
    explicit Attached(Host& host) { console_attach(&host); }
    ~Attached() { console_attach(nullptr); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
};

// The player's own steps from the first note, as play_song(0) takes them,
// without the cleared screen and its 200 ms after the last one: nobody
// sees a screen here, and the process ends as the last note is heard.
void play_whole_song() {
    int16_t position = 0;
    int16_t repeat_counter = 0;
    tone_off();
    while (!SpeakerHost::stop_requested() && play_step(note_table, position, repeat_counter) == 0) {
    }
    tone_off();
}

}  // namespace

int run_play(const Options& options, const char* program) {
    // Connecting to the sound server goes on while the song is read; the
    // stream is opened for the play that follows.
    speaker_start(SpeakerStart::play_follows);
    SpeakerHost host;
    std::string error;
    {
        Attached attached(host);
        if (!load_song_at(options.song, error)) {
            speaker_close();
            return fail(program, options.song, error);
        }
    }
    // How long it plays, from the same player on a virtual clock (0 where
    // it plays too long to tell).
    SongPlay timing;
    ProgressLine line;
    line.total_ms = play_song_file(options.song, timing, error) ? timing.end_ms : 0;

    SignalActions stop;
    stop.stop = SpeakerHost::request_stop;
    install_signals(ProgramSignals::Play, stop);

    if (!speaker_open()) std::fprintf(stderr, "%s: no sound output; the song plays silently\n", program);
    const bool progress = isatty(STDERR_FILENO);

    {
        Attached attached(host);
        if (!load_song_at(options.song, error)) {  // changed since
            tell(program, options.song, error);
            speaker_close();
            return 1;
        }
        if (progress) {
            line.head = std::string(program) + ": " + printable(options.song) + "  ";
            host.on_progress(show_progress, &line);
            show_progress(&line, 0);
        }
        play_whole_song();
        // The last change is heard before the output closes.
        if (!SpeakerHost::stop_requested()) clock_sleep_until_chain(clock_event_ns() + speaker_drain_ns());
    }
    speaker_close();
    if (progress) write_stderr("\r\x1b[K");
    if (int signal = signal_that_stopped()) end_by_signal(signal);
    return 0;
}
