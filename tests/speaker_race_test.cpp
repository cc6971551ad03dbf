// The speaker called from two threads at once, as the terminal host does:
// the program's thread plays, pauses and idles (which pauses or closes the
// output), while the signal watcher silences the speaker on its way out.
// Pinned to one CPU so that the threads interleave at any point; under
// AddressSanitizer (make sanitize) a tone stream freed under the watcher's
// feet is reported at once.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "console/clock.h"
#include "sound/speaker.h"

namespace {

void sleep_ns(uint64_t ns) {
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    nanosleep(&ts, nullptr);
}

// This thread, and every thread it starts from now on, on one CPU.
void pin_to_one_cpu() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        return;
    }
}

}  // namespace

TEST(SpeakerRace, TheWatcherSilencesWhileTheProgramPlaysAndIdles) {
    // SDL's dummy driver: a device thread that asks for samples in real
    // time, with no sound server or sound card needed.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("PULSE_SERVER", "unix:/nonexistent/zimbela-test", 1);
    pin_to_one_cpu();
    ASSERT_TRUE(speaker_open());

    std::atomic<bool> done{false};
    std::atomic<uint64_t> silenced{0};
    std::thread watcher([&] {
        while (!done.load()) {
            speaker_silence_now();
            silenced.fetch_add(1);
        }
        // As the watcher does last on its way out.
        speaker_tone_off();
    });
    for (int round = 0; round < 20; ++round) {
        speaker_tone_on(440);
        sleep_ns(3'000'000);
        speaker_tone_on(880);
        speaker_tone_off();
        // Long enough for the silence to be heard: the idle speaker then
        // pauses (or closes) its output while the watcher goes on.
        sleep_ns(speaker_drain_ns() + 5'000'000);
        speaker_idle();
        sleep_ns(2'000'000);
    }
    done = true;
    watcher.join();
    EXPECT_GT(silenced.load(), 0u);
    speaker_close();
}
