// A long seeded storm of random keys through the whole program on the test
// host, with every invariant of the song store checked each time the command
// loop waits for a key.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/zimbela_main.h"
#include "tests/scripted_host.h"
#include "screen/machine_profile.h"
#include "song/song_file.h"
#include "song/song_store.h"
#include "tests/scratch_directory.h"
#include "tests/song_invariants.h"

namespace {

class StormHost : public ScriptedHost {
public:
    using ScriptedHost::ScriptedHost;
    std::function<void()> on_wait;

    void wait_key() override {
        if (!key_waiting() && on_wait) on_wait();
        ScriptedHost::wait_key();
    }
};

struct StormKey {
    bool named;
    NamedKey named_key;
    uint8_t ch;
};

// Every key the program knows but quit and play, in both cases, and keys it
// does not know. Load and save are rare: each costs real file work. In
// blocks of keys inserts or deletes win, so that the song grows to the limit
// of 6000 notes and shrinks again.
std::vector<StormKey> storm_keys(uint32_t seed, int count) {
    enum Mode { EVEN, GROW, SHRINK };
    const Mode schedule[] = {EVEN, GROW, GROW, SHRINK, SHRINK, EVEN, EVEN, EVEN, EVEN, EVEN};
    constexpr int BLOCK = 10000;
    const std::string commands = "fvazsx.+-hn/*FVAZSXHN";
    const std::string unknown = "qQbBcCdDeEgGiIjJkKlLmMoOpPrRtTuUwWyY03456 !\"#$%&'()=~|\\^@[]{};:,<>?_`\t\r\n";
    const NamedKey named[] = {NamedKey::Up, NamedKey::Down, NamedKey::Left, NamedKey::Right, NamedKey::F1,
                              NamedKey::F2, NamedKey::F3,   NamedKey::F4,   NamedKey::F5,    NamedKey::F6,
                              NamedKey::F7, NamedKey::F8,   NamedKey::F9,   NamedKey::F10};
    std::mt19937 random(seed);
    std::vector<StormKey> keys;
    for (int i = 0; i < count; ++i) {
        uint32_t kind = random() % 1000;
        StormKey key{false, NamedKey::Up, 0};
        Mode mode = schedule[i / BLOCK % std::size(schedule)];
        uint32_t bias = random() % 100;
        if (kind < 600 && mode != EVEN && bias < 90) {
            key.ch = (bias < 87) == (mode == GROW) ? '+' : '-';
        } else if (kind < 600) {
            key.ch = static_cast<uint8_t>(commands[random() % commands.size()]);
        } else if (kind < 850) {
            key.named = true;
            key.named_key = named[random() % std::size(named)];
        } else if (kind < 940) {
            key.ch = static_cast<uint8_t>(unknown[random() % unknown.size()]);
        } else if (kind < 998) {
            // Other bytes: control bytes but Escape, and the upper half.
            do key.ch = static_cast<uint8_t>(1 + random() % 255);
            while (key.ch == 0x1B || (key.ch >= 0x20 && key.ch < 0x80));
        } else {
            // No loads while the song grows: they would set it back.
            key.ch = kind == 998 && mode != GROW ? '7' : '8';
        }
        keys.push_back(key);
    }
    return keys;
}

// The numbers of a song file, read without the program's reader.
std::vector<int> file_numbers(const std::string& file) {
    std::istringstream in(file);
    std::vector<int> numbers;
    for (int n; in >> n;) numbers.push_back(n);
    return numbers;
}

struct StormCase {
    const char* name;
    bool pc98;
    uint32_t seed;
    int keys;
};

void PrintTo(const StormCase& c, std::ostream* os) { *os << c.name; }

class KeyStormTest : public ::testing::TestWithParam<StormCase> {};

TEST_P(KeyStormTest, EveryInvariantHoldsAtEveryKey) {
    const StormCase& c = GetParam();
    ScratchDirectory dir;
    StormHost host(c.pc98);
    reset_machine_profile();  // probe this host's machine, not an earlier test's
    reset_song_store();
    write_file(SONG_FILE_NAME, "  60 480 62 480 64 1440\n  65 480 67 960 -2 5\n  0 480 72 1920\n");

    const std::vector<StormKey> keys = storm_keys(c.seed, c.keys);
    host.key(' ');  // past the title
    for (const StormKey& key : keys) {
        if (key.named)
            host.key(key.named_key);
        else
            host.key(key.ch);
    }

    int waits = 0;
    int faults = 0;
    int most_notes = 0, turns_with_marks = 0, saves_checked = 0;
    host.on_wait = [&] {
        ++waits;
        if (faults > 0) return;  // the first fault is the one to read
        std::string fault = song_invariant_fault();
        if (fault.empty() && (measure_length < 1 || measure_length > 3840))
            fault = "measure_length " + std::to_string(measure_length);
        if (fault.empty() && (staff_offset < -24 || staff_offset > 12))
            fault = "staff_offset " + std::to_string(staff_offset);
        // Wait 1 is the title's; at wait w the loop has handled keys[w - 3].
        int handled = waits - 3;
        if (fault.empty() && handled >= 0 && !keys[handled].named && keys[handled].ch == '8') {
            std::vector<int> expected;
            for (int i = 0; i < note_count; ++i) {
                expected.push_back(note_table[i].pitch);
                expected.push_back(note_table[i].length);
            }
            if (file_numbers(read_file(SONG_FILE_NAME)) != expected) fault = "the saved file differs from the song";
            ++saves_checked;
        }
        if (!fault.empty()) {
            ++faults;
            ADD_FAILURE() << "after key " << handled << " of the storm: " << fault;
        }
        if (note_count > most_notes) most_notes = note_count;
        for (int i = 0; i < note_count; ++i)
            if (note_table[i].pitch < 0) {
                ++turns_with_marks;
                break;
            }
    };

    zimbela_main();

    EXPECT_EQ(faults, 0);
    EXPECT_EQ(waits, c.keys + 2);  // the title, each key, the Escape at the end
    // The storm reached the states worth checking.
    EXPECT_EQ(most_notes, MAX_NOTES);
    EXPECT_GT(turns_with_marks, c.keys / 100);
    EXPECT_GT(saves_checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Storms, KeyStormTest,
                         ::testing::Values(StormCase{"DosV", false, 20240501, 100000},
                                           StormCase{"Pc98", true, 19821001, 30000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
