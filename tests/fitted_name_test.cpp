// Names made from other names, within NAME_MAX (files/fitted_name.h).
#include "files/fitted_name.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <cstring>
#include <string>

namespace {

// Turns a refusal into the string "(none)", so that tests can compare both outcomes as text. The
// buffer holds NAME_MAX bytes and the terminating zero.
std::string fitted(const std::string& name, const char* tail) {
    char out[NAME_MAX + 1];
    return fit_name(name, tail, out, sizeof out) ? out : "(none)";
}

TEST(FittedNameTest, ANameThatFitsStaysWhole) {
    EXPECT_EQ(fitted("ZIMBELA.TXT", ".1"), "ZIMBELA.TXT.1");
    EXPECT_EQ(fitted("ZIMBELA", ".SAV"), "ZIMBELA.SAV");
    const std::string exactly(NAME_MAX - 4, 'a');
    EXPECT_EQ(fitted(exactly, ".SAV"), exactly + ".SAV");
}

TEST(FittedNameTest, ALongNameKeepsItsStartItsExtensionAndTheTail) {
    // With the seven-byte tail this makes 261 bytes, over the 255 of NAME_MAX, so the name must be
    // shortened.
    const std::string name = std::string(250, 's') + ".txt";  // 254 bytes
    const std::string out = fitted(name, ".SAV.12");
    ASSERT_EQ(out.size(), std::size_t{NAME_MAX});
    EXPECT_EQ(out.substr(0, 100), name.substr(0, 100));
    EXPECT_EQ(out.substr(out.size() - 11), ".txt.SAV.12");
    // The last 11 bytes are ".txt.SAV.12"; the nine before them are the tilde and eight more. The
    // two names here first differ at byte 249, past the 235 kept, so only those eight can tell
    // them apart.
    EXPECT_EQ(out[NAME_MAX - 11 - 9], '~');
    // Two long names that begin alike stay apart, and each always gets the
    // same short name.
    const std::string other = std::string(249, 's') + "t.txt";
    EXPECT_NE(fitted(other, ".SAV.12"), out);
    EXPECT_EQ(fitted(name, ".SAV.12"), out);
}

TEST(FittedNameTest, NeverCutsAUtf8Character) {
    std::string name;
    while (name.size() < 300) name += "\xe3\x81\x82";  // あ, three bytes each
    const std::string out = fitted(name, ".SAV");
    ASSERT_LE(out.size(), std::size_t{NAME_MAX});
    const std::size_t tilde = out.rfind('~');
    // Needed before the remainder check: a 64-bit npos is itself divisible by 3 and would pass it.
    ASSERT_NE(tilde, std::string::npos);
    EXPECT_EQ(tilde % 3, 0u) << "cut inside a character";
}

TEST(FittedNameTest, ATailTooLongForAnyNameIsRefused) {
    EXPECT_EQ(fitted("song", std::string(NAME_MAX, 't').c_str()), "(none)");
}

}  // namespace
