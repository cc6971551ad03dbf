/*
 * Checks the key code that read_key gives for a key press on both machines, fed by a scripted
 * host. Keys put in with key_now are already waiting and are lost to the flush at the start of a
 * read, while those scripted with key come after it and are returned. Arrow and function keys have
 * different codes on the two machines.
 */
#include "app/read_key.h"

#include <gtest/gtest.h>

#include "tests/scripted_host.h"
#include "screen/machine_profile.h"

namespace {

class ReadKeyTest : public ::testing::TestWithParam<bool> {
protected:
    // The profile is reset only after the host is built for the chosen machine, an order the
    // single tests below keep too.
    ReadKeyTest() : host(GetParam()) { reset_machine_profile(); }
    bool pc98() const { return GetParam(); }
    ScriptedHost host;
};

TEST_P(ReadKeyTest, CharactersAndEscapeAreTheirBytes) {
    host.keys("aZ+*/.9");
    host.key(0x1B);
    for (KeyCode want : std::initializer_list<KeyCode>{'a', 'Z', '+', '*', '/', '.', '9', 0x1B}) EXPECT_EQ(read_key(), want);
}

TEST_P(ReadKeyTest, TypeAheadIsThrownAway) {
    host.key_now('x');
    host.key_now(NamedKey::Left);
    host.key('y');
    EXPECT_EQ(read_key(), 'y');
    EXPECT_FALSE(host.queue().has_key());
}

TEST_P(ReadKeyTest, ArrowKeysGiveScanCodeTimes256) {
    struct Case {
        NamedKey key;
        KeyCode dosv, pc98;
    } cases[] = {{NamedKey::Up, 0x4800, 0x3A00},
                 {NamedKey::Down, 0x5000, 0x3D00},
                 {NamedKey::Left, 0x4B00, 0x3B00},
                 {NamedKey::Right, 0x4D00, 0x3C00}};
    for (const Case& c : cases) {
        host.key(c.key);
        EXPECT_EQ(read_key(), pc98() ? c.pc98 : c.dosv);
        // DOS/V consumed both console bytes; the PC-98 BIOS keeps the key
        // until the next flush.
        EXPECT_EQ(host.queue().has_key(), pc98());
    }
    // On the PC-98 the last arrow key is still waiting here. The flush at the start of this read
    // removes it, so q comes back.
    host.key('q');
    EXPECT_EQ(read_key(), 'q');
    EXPECT_FALSE(host.queue().has_key());
}

TEST_P(ReadKeyTest, FunctionKeys) {
    host.key(NamedKey::F1);
    host.key(NamedKey::F10);
    if (pc98()) {
        EXPECT_EQ(read_key(), 0x6200);
        EXPECT_EQ(read_key(), 0x6B00);
    } else {
        EXPECT_EQ(read_key(), 0x3B00);  // F1..F3 equal the PC-98 left, right, down
        EXPECT_EQ(read_key(), 0x4400);
    }
}

TEST_P(ReadKeyTest, DoubleByteCharacterGivesItsFirstByte) {
    host.key_word(0x0000 | 0x82, {0x82, 0x50});
    host.key('k');
    EXPECT_EQ(read_key(), 0x82);
    EXPECT_EQ(read_key(), 'k');  // the trail byte went with the flush
}

INSTANTIATE_TEST_SUITE_P(Machines, ReadKeyTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PC98" : "DOSV"; });

TEST(ReadKeyDosV, LoneZeroByteIsZero) {
    ScriptedHost host(false);
    reset_machine_profile();
    // On DOS/V a zero byte leads the scan code of a special key. With no second byte behind it,
    // the read gives the 0 itself.
    host.key_word(0, {0});
    EXPECT_EQ(read_key(), 0);
}

TEST(ReadKeyPc98, KeyWithCharacterButNoConsoleByteIsTheWord) {
    // The BIOS already reports the key; the console input has no byte for it.
    class NoConsoleByte : public ScriptedHost {
    public:
        NoConsoleByte() : ScriptedHost(true) {}
        // Only the console side is silent: read_key must then return the BIOS word whole, 0x1E61,
        // not just its character 0x61.
        bool key_waiting() override { return false; }
    } host;
    reset_machine_profile();
    host.key_word(0x1E61, {0x61});
    EXPECT_EQ(read_key(), 0x1E61);
}

}  // namespace
