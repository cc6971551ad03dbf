// Plays ZIMBELA.TXT of the current directory once, sound only, through the
// real speaker and clock: the player without the terminal. Prints the CPU
// time the play used and how many tone changes reached the stream late.
//
//   sound_probe            (in the directory of the song)
#include <sys/resource.h>

#include <cstdio>

#include "console/clock.h"
#include "console/host.h"
#include "sound/speaker.h"
#include "play/player.h"
#include "song/song_file.h"
#include "song/song_store.h"

namespace {

// Speaker and clock, no keys, no screen.
class SpeakerHost : public Host {
public:
    bool key_waiting() override { return false; }
    int read_byte() override { return 0x1B; }
    void wait_key() override {}
    uint16_t sense_key() override { return 0; }
    bool tone_available() override { return speaker_available(); }
    void tone_on(uint16_t hz) override { speaker_tone_on(hz); }
    void tone_off() override { speaker_tone_off(); }
    void pause(uint16_t ms) override { clock_pause_ms(ms); }
    uint16_t video_mode() override { return 0x5003; }
    void write_stdout(const char*, std::size_t) override {}
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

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
    clock_pause_ms(1000);  // the stream settles
    double cpu = cpu_seconds();
    uint64_t start = clock_now_ns();
    play_song(0);
    double wall = static_cast<double>(clock_now_ns() - start) / 1e9;
    cpu = cpu_seconds() - cpu;
    clock_pause_ms(300);  // the last note's tail reaches the device
    std::printf("output %s\nplay %.3f s, cpu %.4f s (%.2f %% of a core), %llu late tone changes\n",
                speaker_output_name(), wall, cpu, 100 * cpu / wall,
                static_cast<unsigned long long>(speaker_late_changes()));
    speaker_close();
    console_attach(nullptr);
    return 0;
}
