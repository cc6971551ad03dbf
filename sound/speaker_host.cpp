/*
 * Sounds tones through the speaker calls and waits out pauses in a loop that tests one static stop
 * flag, shared by all instances, before each sleep.
 */
#include "sound/speaker_host.h"

#include "console/clock.h"
#include "sound/speaker.h"

std::atomic<bool> SpeakerHost::stop_{false};

void SpeakerHost::request_stop() {
    // The flag goes up before the silencing: the other way round, a tone_on between the two steps
    // could sound again.
    stop_.store(true, std::memory_order_release);
    speaker_silence_now();
}

bool SpeakerHost::tone_available() { return speaker_available(); }

void SpeakerHost::tone_on(uint16_t hz) {
    if (stop_requested()) return;
    speaker_tone_on(hz);
    if (first_tone_ns_ == 0) first_tone_ns_ = clock_now_ns();
}

void SpeakerHost::tone_off() { speaker_tone_off(); }

void SpeakerHost::pause(uint16_t ms) {
    struct Ended {
        ~Ended() { clock_pause_ended(); }
    } ended;
    // On the chain's clock: the stream's while one runs.
    const uint64_t deadline = clock_pause_deadline_ns(ms);
    while (!stop_requested()) {
        uint64_t until = deadline;
        if (progress_ && first_tone_ns_ != 0) {
            const uint64_t now = clock_now_ns();
            if (now - last_progress_ns_ >= PROGRESS_NS) {
                last_progress_ns_ = now;
                progress_(progress_context_, now - first_tone_ns_);
            }
            // The time left to the next report is measured on clock_now_ns and added to the
            // chain's clock: 150 ms after a report, the sleep ends 50 ms ahead.
            const uint64_t next = clock_chain_now_ns() + (last_progress_ns_ + PROGRESS_NS - now);
            if (next < until) until = next;
        }
        // A signal handler that asks for a stop cuts the sleep short.
        clock_sleep_until_chain(until);
        if (until == deadline && clock_chain_now_ns() >= deadline) break;
    }
}
