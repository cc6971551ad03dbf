#include "sound/tone_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr double RATE = 48000;
constexpr uint64_t MS = 1'000'000;
constexpr uint64_t START_NS = 5'000'000'000;  // the monotonic clock is not 0 at start

struct Change {
    uint64_t at_ns;
    uint16_t hz;
};

// A simulated device: asks for buffers of `buffer` samples, the first three
// at once (the server fills its buffer), then one per buffer's worth of its
// own clock, which runs `ppm` fast against ours, each request up to
// `jitter_ms` late, with two buffers still to be heard. Changes are posted
// when the program's clock, kept to the stream's time as the program's
// pauses are, reaches their stamp, before the request due then.
struct Device {
    int buffer = 512;
    double ppm = 0;
    double jitter_ms = 3;
    uint64_t stall_at_ns = 0;  // no request from here ...
    uint64_t stall_ns = 0;     // ... for this long
    unsigned seed = 1;

    std::vector<float> play(ToneStream& stream, const std::vector<Change>& changes, uint64_t until_ns) const {
        std::vector<float> out;
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> late(0, jitter_ms * MS);
        std::size_t next = 0;
        uint64_t previous = 0;
        for (int64_t k = 0;; ++k) {
            double due = START_NS + (k < 3 ? 0.0 : (k - 2) * buffer / RATE * 1e9 / (1 + ppm * 1e-6));
            uint64_t now = static_cast<uint64_t>(due + (k < 3 ? 0 : late(random)));
            if (stall_ns && now >= stall_at_ns) now += stall_ns;
            now = std::max(now, previous);  // one thread: requests come in order
            previous = now;
            if (now > until_ns) break;
            while (next < changes.size() && changes[next].at_ns <= now + stream.time_offset_ns()) {
                stream.post(changes[next].at_ns, changes[next].hz);
                ++next;
            }
            std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(buffer));
            stream.fill(out.data() + at, static_cast<std::size_t>(buffer), now, std::min<int64_t>(k, 2) * buffer);
        }
        return out;
    }
    // What the program must stand ahead of what is heard: all it buffers,
    // one request more and a margin for the jitter.
    double lead_ms() const { return 4000.0 * buffer / RATE + jitter_ms + 12; }
};

// Samples where the sound starts after silence, at half the level.
std::vector<std::size_t> onsets(const std::vector<float>& x) {
    std::vector<std::size_t> at;
    std::size_t quiet = 1000;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) >= 0.1f) {
            if (quiet >= 200) at.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return at;
}

// Short notes, each followed by a rest, starting a second after the stream.
std::vector<Change> notes_and_rests(int count, uint64_t first_ns) {
    std::vector<Change> changes;
    uint64_t t = first_ns;
    for (int i = 0; i < count; ++i) {
        changes.push_back({t, static_cast<uint16_t>(440 + 10 * (i % 7))});
        uint64_t length = (30 + 7 * (i % 5)) * MS;
        changes.push_back({t + length, 0});
        t += length + (20 + 3 * (i % 4)) * MS;
    }
    return changes;
}

void expect_onsets_follow_stamps(const std::vector<float>& x, const std::vector<Change>& changes) {
    std::vector<std::size_t> found = onsets(x);
    std::vector<uint64_t> stamps;
    for (const Change& c : changes)
        if (c.hz) stamps.push_back(c.at_ns);
    ASSERT_EQ(found.size(), stamps.size());
    for (std::size_t i = 1; i < found.size(); ++i) {
        double expected = static_cast<double>(stamps[i] - stamps[0]) * RATE / 1e9;
        EXPECT_NEAR(static_cast<double>(found[i] - found[0]), expected, 1.0) << "note " << i;
    }
}

TEST(ToneStreamTest, RhythmIsTheStampsWhateverTheBufferSize) {
    const std::vector<Change> changes = notes_and_rests(60, START_NS + 1000 * MS);
    for (int buffer : {64, 256, 480, 512, 1024, 2048}) {
        SCOPED_TRACE(testing::Message() << "buffer " << buffer);
        Device device;
        device.buffer = buffer;
        ToneStream stream(RATE, device.lead_ms());
        std::vector<float> x = device.play(stream, changes, START_NS + 6000 * MS);
        expect_onsets_follow_stamps(x, changes);
        EXPECT_EQ(stream.late_events(), 0u);
    }
}

// A device clock off ours, over a long play: a program that keeps to the
// stream's time posts every change in time, and every onset stays on the
// sample its stamp gives, however far the two clocks part (100 ppm over
// the 10 minutes of 9000 notes is 60 ms).
TEST(ToneStreamTest, KeepsTheRhythmInSamplesOnADriftingDevice) {
    struct Case {
        double ppm;
        int notes;
    };
    for (const Case c : {Case{100, 9000}, Case{-100, 9000}, Case{300, 1500}, Case{-300, 1500}}) {
        SCOPED_TRACE(testing::Message() << c.ppm << " ppm");
        const std::vector<Change> changes = notes_and_rests(c.notes, START_NS + 1000 * MS);
        Device device;
        device.ppm = c.ppm;
        ToneStream stream(RATE, device.lead_ms());
        std::vector<float> x = device.play(stream, changes, changes.back().at_ns + 500 * MS);
        EXPECT_EQ(stream.late_events(), 0u);
        expect_onsets_follow_stamps(x, changes);
    }
}

// The process was stopped for seconds: the stream starts afresh, and a note
// stamped after the stop is heard about one latency after its stamp, not
// seconds later.
TEST(ToneStreamTest, StartsAfreshAfterAStall) {
    Device device;
    device.stall_at_ns = START_NS + 2000 * MS;
    device.stall_ns = 5000 * MS;
    ToneStream stream(RATE, device.lead_ms());
    const uint64_t before = START_NS + 1000 * MS, after = START_NS + 7500 * MS;
    const std::vector<Change> changes = {{before, 440}, {before + 50 * MS, 0}, {after, 440}, {after + 50 * MS, 0}};
    std::vector<float> x = device.play(stream, changes, START_NS + 8500 * MS);
    std::vector<std::size_t> found = onsets(x);
    ASSERT_EQ(found.size(), 2u);
    // The stream's samples are device time: the stall does not appear in them.
    const double stalled_samples = 5.0 * RATE;
    double first_delay_ms = (static_cast<double>(found[0]) - (before - START_NS) * RATE / 1e9) * 1000 / RATE;
    double second_delay_ms =
        (static_cast<double>(found[1]) + stalled_samples - (after - START_NS) * RATE / 1e9) * 1000 / RATE;
    EXPECT_NEAR(second_delay_ms, first_delay_ms, 15.0);
}

TEST(ToneStreamTest, LateChangesPlayAtOnceAndAreCounted) {
    ToneStream stream(RATE, 5);
    std::vector<float> out(512);
    stream.fill(out.data(), out.size(), START_NS, 0);
    stream.fill(out.data(), out.size(), START_NS + 10 * MS, 0);
    // Stamped 50 ms before this request: its sample was made long ago.
    stream.post(START_NS - 30 * MS, 440);
    stream.fill(out.data(), out.size(), START_NS + 20 * MS, 0);
    EXPECT_EQ(stream.late_events(), 1u);
    float loudest = 0;
    for (std::size_t i = TONE_GENERATOR_DELAY + 4; i < out.size(); ++i) loudest = std::max(loudest, std::fabs(out[i]));
    EXPECT_GT(loudest, 0.15f);
}

TEST(ToneStreamTest, SilenceNowStopsTheToneAndDropsWhatIsQueued) {
    ToneStream stream(RATE, 20);
    std::vector<float> out(512);
    uint64_t now = START_NS;
    stream.fill(out.data(), out.size(), now, 0);
    stream.post(now, 440);
    stream.post(now + 100 * MS, 880);  // still queued when silenced
    for (int i = 0; i < 5; ++i) stream.fill(out.data(), out.size(), now += 10 * MS, 0);
    float loudest = 0;
    for (float v : out) loudest = std::max(loudest, std::fabs(v));
    ASSERT_GT(loudest, 0.15f);

    stream.silence_now();
    for (int i = 0; i < 30; ++i) {
        stream.fill(out.data(), out.size(), now += 10 * MS, 0);
        if (i == 0) continue;  // the step down's tail
        for (float v : out) ASSERT_EQ(v, 0.0f) << "buffer " << i;
    }
    // Later changes sound again.
    stream.post(now, 660);
    loudest = 0;
    for (int i = 0; i < 5; ++i) {
        stream.fill(out.data(), out.size(), now += 10 * MS, 0);
        for (float v : out) loudest = std::max(loudest, std::fabs(v));
    }
    EXPECT_GT(loudest, 0.15f);
}

// The frequency of the square wave in x[from, to): its rising zero crossings.
double frequency(const std::vector<float>& x, std::size_t from, std::size_t to) {
    std::vector<double> rising;
    for (std::size_t i = from + 1; i < to && i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) rising.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    if (rising.size() < 2) return 0;
    return RATE * static_cast<double>(rising.size() - 1) / (rising.back() - rising.front());
}

// A play that sounds the last of many changes stamped alike: a repeat of a
// zero-length note (thousands of them at one stamp) before a long note.
TEST(ToneStreamTest, ChangesAtOneSampleCollapseIntoTheLast) {
    struct Case {
        const char* what;
        int count;          // zero-length notes before the long one
        uint64_t apart_ns;  // between their stamps
    };
    const Case cases[] = {
        {"300 at one stamp", 300, 0},
        {"100000 at one stamp", 100000, 0},
        {"5000 a nanosecond apart", 5000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t at = START_NS + 1000 * MS;
        std::vector<Change> changes = {{at, 0}};
        for (int i = 0; i < c.count; ++i) changes.push_back({at + i * c.apart_ns, 262});
        const uint64_t last = changes.back().at_ns;
        changes.push_back({last, 440});
        changes.push_back({last + 1000 * MS, 0});
        Device device;
        ToneStream stream(RATE, device.lead_ms());
        std::vector<float> x = device.play(stream, changes, START_NS + 2500 * MS);
        std::vector<std::size_t> found = onsets(x);
        ASSERT_EQ(found.size(), 1u);
        const std::size_t second = static_cast<std::size_t>(RATE);
        EXPECT_NEAR(frequency(x, found[0] + 100, found[0] + second - 100), 440.0, 0.5);
        EXPECT_EQ(stream.late_events(), 0u);
    }
}

// A device that takes nothing for a long while (a hung server): changes are
// never refused, and once it asks again the tone is the last one posted.
TEST(ToneStreamTest, NoChangeIsRefusedWhileTheDeviceTakesNone) {
    ToneStream stream(RATE, 20);
    std::vector<float> out(512);
    stream.fill(out.data(), out.size(), START_NS, 0);
    for (int i = 0; i < 10000; ++i) stream.post(START_NS + i * MS, static_cast<uint16_t>(300 + i % 200));
    stream.post(START_NS + 10000 * MS, 880);
    std::vector<float> x;
    for (int i = 0; i < 100; ++i) {
        stream.fill(out.data(), out.size(), START_NS + 10001 * MS + i * 10 * MS, 0);
        x.insert(x.end(), out.begin(), out.end());
    }
    EXPECT_NEAR(frequency(x, x.size() / 2, x.size()), 880.0, 0.5);
    // And the queue takes changes as before.
    stream.post(START_NS + 12000 * MS, 0);
    for (int i = 0; i < 50; ++i) stream.fill(out.data(), out.size(), START_NS + 12100 * MS + i * 10 * MS, 0);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

// The program's thread replacing the newest change while the device's
// thread takes changes: whatever the interleaving, the last change posted is
// the one that sounds in the end.
TEST(ToneStreamTest, TheLastChangeSurvivesRacingTheDevice) {
    for (int round = 0; round < 20; ++round) {
        ToneStream stream(RATE, 0.1);
        std::atomic<bool> done{false};
        std::atomic<uint64_t> device_now{START_NS};
        std::thread device([&] {
            std::vector<float> out(64);
            uint64_t now = START_NS;
            while (!done.load()) {
                stream.fill(out.data(), out.size(), now, 0);
                now += 100'000;
                device_now.store(now);
            }
            for (int i = 0; i < 20; ++i) stream.fill(out.data(), out.size(), now += 100'000, 0);
            device_now.store(now);
        });
        // Bursts of changes at the device's present, most at one stamp.
        uint16_t last = 0;
        for (int i = 0; i < 20000; ++i) {
            last = static_cast<uint16_t>(200 + (i * 7 + round) % 900);
            stream.post(device_now.load() + (i % 16 == 0 ? 1'000'000 : 0), last);
        }
        done.store(true);
        device.join();
        ToneStream* s = &stream;
        std::vector<float> out(4800);
        uint64_t now = device_now.load();
        for (int i = 0; i < 3; ++i) s->fill(out.data(), out.size(), now += 100'000'000, 0);
        EXPECT_NEAR(frequency(out, 0, out.size()), last, 0.01 * last) << "round " << round;
    }
}

}  // namespace

// A play's start: its first tone falls on the run's first sample, nothing
// past what the program has told (the horizon) counts as known, and the
// stream's time stands one lead ahead of what is heard.
TEST(ToneStreamTest, ARunStartsOnItsFirstSampleAndWaitsForTheProgram) {
    constexpr double LEAD_MS = 40;
    ToneStream stream(RATE, LEAD_MS);
    std::vector<float> out(4800);
    stream.fill(out.data(), 480, START_NS, 0);  // a run before, now paused
    const uint64_t start = START_NS + 1000 * MS;
    stream.restart(start);
    stream.set_horizon(start);
    stream.post(start, 440);
    EXPECT_EQ(stream.known(1440), 0u);
    // The output's first request comes a millisecond later; it writes none.
    stream.fill(out.data(), 0, start + 1 * MS, 0);
    ASSERT_TRUE(stream.started());
    EXPECT_NEAR(static_cast<double>(stream.time_offset_ns()), (LEAD_MS - 1) * MS, 0.1 * MS);
    // The program pauses for 20 ms: that far is known, and no further.
    stream.set_horizon(start + 20 * MS);
    ASSERT_EQ(stream.known(4800), 960u);
    stream.fill(out.data(), 960, start + 2 * MS, 0);
    std::size_t first = 0;
    while (first < 960 && std::fabs(out[first]) < 0.1f) ++first;
    EXPECT_LE(first, TONE_GENERATOR_DELAY + 2);
    EXPECT_EQ(stream.known(4800), 0u);
    stream.set_horizon(0);
    EXPECT_EQ(stream.known(4800), 4800u);
}
