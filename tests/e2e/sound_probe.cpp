// Plays ZIMBELA.TXT of the current directory once, sound only, through the
// real speaker and clock: the player without the terminal. Prints the CPU
// time the play used and how many tone changes reached the stream late.
//
//   sound_probe            (in the directory of the song)
#include <sys/resource.h>

#include <cstdio>

#include "console/clock.h"
#include "console/host.h"
#include "play/player.h"
#include "song/load_save.h"
#include "song/song_file.h"
#include "song/song_store.h"
#include "sound/speaker.h"
#include "sound/speaker_host.h"

namespace {

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void wait_ms(uint64_t ms) { clock_sleep_until(clock_now_ns() + ms * 1'000'000); }

}  // namespace

int main() {
    SpeakerHost host;
    console_attach(&host);
    if (!speaker_open()) {
        std::fprintf(stderr, "sound_probe: no sound output\n");
        return 1;
    }
    load_song();
    renumber_song();
    wait_ms(1000);  // as the editor, the output paused before the play
    speaker_idle();
    double cpu = cpu_seconds();
    uint64_t start = clock_now_ns();
    play_song(0);
    double wall = static_cast<double>(clock_now_ns() - start) / 1e9;
    cpu = cpu_seconds() - cpu;
    // The last note's tail reaches the device; then the output pauses, as
    // the editor's does.
    wait_ms(speaker_drain_ns() / 1'000'000 + 1);
    speaker_idle();
    std::printf("output %s\nplay %.3f s, cpu %.4f s (%.2f %% of a core), %llu late tone changes\n",
                speaker_output_name(), wall, cpu, 100 * cpu / wall,
                static_cast<unsigned long long>(speaker_late_changes()));
    speaker_close();
    console_attach(nullptr);
    return 0;
}
