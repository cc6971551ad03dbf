/*
 * Checks how a key press becomes keyboard queue entries on DOS/V and PC-98, and what the key
 * reader then makes of them. The table tests queue one key on a fresh queue, drain it into plain
 * entries and compare both the word and the bytes. The last test carries the drained entries over
 * to a scripted host and reads them back through read_key, so it covers the two halves together.
 */
#include "terminal/input_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/read_key.h"
#include "tests/scripted_host.h"
#include "screen/machine_profile.h"

namespace {

struct Entry {
    uint16_t word;
    std::vector<uint8_t> bytes;
    // Lets EXPECT_EQ compare whole vectors of entries, word and bytes alike.
    bool operator==(const Entry&) const = default;
};

// Empties the queue, grouping the bytes by the key press they belong to.
std::vector<Entry> entries(KeyQueue& queue) {
    std::vector<Entry> out;
    while (queue.has_key()) {
        // The word has to be taken before the bytes, since reading the last byte moves the queue
        // on to the next entry.
        Entry e{queue.head_word(), {}};
        // The size counts entries, not bytes: it stays the same until an entry's last byte is
        // read, which ends the inner loop. Up on DOS/V gives 0x00, then 0x48, and only then does
        // the size drop.
        std::size_t before = queue.size();
        while (queue.size() == before) e.bytes.push_back(static_cast<uint8_t>(queue.next_byte()));
        out.push_back(e);
    }
    return out;
}

// An empty list of entries means that the key is refused: queue_input_key returns false and leaves
// the queue empty.
struct KeyCase {
    bool pc98;
    InputKey key;
    char32_t ch;
    std::vector<Entry> queued;
};

void expect_queued(const std::vector<KeyCase>& cases) {
    for (const auto& c : cases) {
        KeyQueue queue;
        bool queued = queue_input_key(queue, c.pc98, c.key, c.ch);
        EXPECT_EQ(queued, !c.queued.empty()) << int(c.key) << " " << uint32_t(c.ch) << " pc98 " << c.pc98;
        EXPECT_EQ(entries(queue), c.queued) << int(c.key) << " " << uint32_t(c.ch) << " pc98 " << c.pc98;
    }
}

TEST(QueueInputKey, TheDosVKeyboardEntries) {
    expect_queued({
        // DOS/V: extended keys are 0 then the scan code
        {false, InputKey::Up, 0, {{0x4800, {0x00, 0x48}}}},
        {false, InputKey::Down, 0, {{0x5000, {0x00, 0x50}}}},
        {false, InputKey::Left, 0, {{0x4B00, {0x00, 0x4B}}}},
        {false, InputKey::Right, 0, {{0x4D00, {0x00, 0x4D}}}},
        {false, InputKey::F1, 0, {{0x3B00, {0x00, 0x3B}}}},
        {false, InputKey::F10, 0, {{0x4400, {0x00, 0x44}}}},
        {false, InputKey::F12, 0, {{0x8600, {0x00, 0x86}}}},
        {false, InputKey::Home, 0, {{0x4700, {0x00, 0x47}}}},
        {false, InputKey::Delete, 0, {{0x5300, {0x00, 0x53}}}},
    });
}

// Here the bytes can't be derived from the word as on DOS/V: Up has the word 0x3A00 but the single
// byte 0x0B. PageDown still queues one zero byte, which differs from End, where nothing is queued.
TEST(QueueInputKey, ThePc98KeyboardEntries) {
    expect_queued({
        // PC-98: scan codes, with the console's control codes for the arrows
        {true, InputKey::Up, 0, {{0x3A00, {0x0B}}}},
        {true, InputKey::Down, 0, {{0x3D00, {0x0A}}}},
        {true, InputKey::Left, 0, {{0x3B00, {0x08}}}},
        {true, InputKey::Right, 0, {{0x3C00, {0x0C}}}},
        {true, InputKey::F1, 0, {{0x6200, {0x1B, 'S'}}}},
        {true, InputKey::PageDown, 0, {{0x3600, {0x00}}}},
        {true, InputKey::End, 0, {}},  // the PC-98 has no such key
        {true, InputKey::F11, 0, {}},
    });
}

// A double-byte character is one entry whose word holds only the lead byte: U'ア' has the word 0x83
// and the bytes 0x83, 0x41. A character outside the code page queues nothing.
TEST(QueueInputKey, TheCharacterEntries) {
    expect_queued({
        // characters
        {false, InputKey::Character, U'a', {{'a', {'a'}}}},
        {true, InputKey::Character, U'A', {{'A', {'A'}}}},
        {false, InputKey::Character, 0x1B, {{0x1B, {0x1B}}}},
        {true, InputKey::Character, 0x1B, {{0x1B, {0x1B}}}},
        {false, InputKey::Character, U'*', {{'*', {'*'}}}},
        {false, InputKey::Character, 0x7F, {{0x08, {0x08}}}},  // the terminal's backspace
        {false, InputKey::Enter, 0, {{0x0D, {0x0D}}}},
        {false, InputKey::Character, 0, {{0x0300, {0x00, 0x03}}}},
        {true, InputKey::Character, 0, {}},
        // half-width katakana and double-byte characters of code page 932
        {false, InputKey::Character, U'ｱ', {{0xB1, {0xB1}}}},
        {false, InputKey::Character, U'ア', {{0x83, {0x83, 0x41}}}},
        {true, InputKey::Character, U'上', {{0x8F, {0x8F, 0xE3}}}},
        {false, InputKey::Character, U'\U0001F600', {}},
    });
}

struct ReadCase {
    bool pc98;
    InputKey key;
    char32_t ch;
    KeyCode code;
};

// The keys as the key reader returns them to the command loop.
TEST(QueueInputKey, GivesTheKeyCodesOfTheCommandLoop) {
    // For U'上' the expected code is just the lead byte, 0x8F, as a single read_key call is made.
    const ReadCase cases[] = {
        {false, InputKey::Up, 0, 0x4800},  {false, InputKey::Down, 0, 0x5000},
        {false, InputKey::Left, 0, 0x4B00}, {false, InputKey::Right, 0, 0x4D00},
        {false, InputKey::F2, 0, 0x3C00},  {false, InputKey::Character, U'h', 'h'},
        {false, InputKey::Character, 0x1B, 0x1B}, {false, InputKey::Character, U'上', 0x8F},
        {true, InputKey::Up, 0, 0x3A00},   {true, InputKey::Down, 0, 0x3D00},
        {true, InputKey::Left, 0, 0x3B00}, {true, InputKey::Right, 0, 0x3C00},
        {true, InputKey::Character, U'N', 'N'}, {true, InputKey::Character, 0x1B, 0x1B},
        {true, InputKey::F1, 0, 0x6200},
    };
    for (const auto& c : cases) {
        // Delivered as the terminal host does it: when the program waits.
        ScriptedHost host(c.pc98);
        // The cases alternate between machines, so a kind remembered from an earlier host must not
        // carry over to this one.
        cached_machine_kind = -1;
        KeyQueue queue;
        ASSERT_TRUE(queue_input_key(queue, c.pc98, c.key, c.ch));
        // The entries expected here have one or two bytes; any other count ends the test.
        for (const Entry& e : entries(queue)) {
            switch (e.bytes.size()) {
                case 1: host.key_word(e.word, {e.bytes[0]}); break;
                case 2: host.key_word(e.word, {e.bytes[0], e.bytes[1]}); break;
                default: FAIL() << "unexpected byte count";
            }
        }
        EXPECT_EQ(read_key(), c.code) << int(c.key) << " pc98 " << c.pc98;
        cached_machine_kind = -1;
    }
}

}  // namespace
