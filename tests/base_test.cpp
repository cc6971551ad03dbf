// The leaf's helpers: extensions at their edges, messages made safe to
// show, the run-time library loader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/ascii.h"
#include "base/file_extension.h"
#include "base/printable.h"
#include "base/shared_library.h"
#include "formats/audio_file.h"

namespace {

// The cases turn on what stands before the last characters. A match needs at least one character
// of a name there, and neither a '/' nor the start of the text counts as one. The extension must
// also end the name, so .abcd does not pass for .abc, nor .mid for .midi.
TEST(FileExtension, MatchesInAnyCaseOnlyAfterAName) {
    struct Case {
        const char* name;
        const char* extension;
        bool matches;
    } const cases[] = {
        {"tune.abc", ".abc", true},
        {"TUNE.ABC", ".abc", true},
        {"dir/tune.Abc", ".abc", true},
        {"a.abc", ".abc", true},
        {".abc", ".abc", false},         // a hidden file named .abc has no extension
        {"dir/.abc", ".abc", false},
        {"dir.abc/", ".abc", false},
        {"abc", ".abc", false},
        {"", ".abc", false},
        {"tune.abcd", ".abc", false},
        {"tune_abc", ".abc", false},
        {"tune.mid", ".midi", false},
        {"tune.midi", ".midi", true},
        {"x.xml", ".musicxml", false},   // shorter than the extension
    };
    for (const Case& c : cases) EXPECT_EQ(has_extension(c.name, c.extension), c.matches) << c.name << " " << c.extension;
}

// The EXPECT_FALSE lines ask whether a format came back at all, not which one. A bare .wav is a
// hidden file here too, and .wave is no longer spelling of .wav.
TEST(FileExtension, AudioFormatsFollowTheSameRule) {
    EXPECT_EQ(audio_format_for("song.WAV"), AudioFormat::Wav);
    EXPECT_EQ(audio_format_for("out/song.flac"), AudioFormat::Flac);
    EXPECT_EQ(audio_format_for("song.Ogg"), AudioFormat::Ogg);
    EXPECT_FALSE(audio_format_for(".wav"));
    EXPECT_FALSE(audio_format_for("out/.ogg"));
    EXPECT_FALSE(audio_format_for("song.wave"));
}

// The characters tried are the neighbours of each range in ASCII: '/' and ':' enclose the digits,
// '@' comes just before 'A' and '{' just after 'z'. An off-by-one bound would show here. Bytes
// above 0x7F are negative where char is signed and must come back unchanged.
TEST(Ascii, ClassesAndCaseIgnoreEverythingButAscii) {
    EXPECT_TRUE(is_digit('0') && is_digit('9'));
    EXPECT_FALSE(is_digit('/') || is_digit(':') || is_digit('\xB2'));
    EXPECT_EQ(to_lower('Q'), 'q');
    EXPECT_EQ(to_lower('@'), '@');
    EXPECT_EQ(to_lower('\xC9'), '\xC9');
    EXPECT_EQ(to_upper('z'), 'Z');
    EXPECT_EQ(to_upper('{'), '{');
}

// The s suffix keeps the text after the NUL, where a plain literal would end at it. Some literals
// are split because a hex escape takes every hex digit that follows: without the gap, the 31 of
// "31m" or the letter A would be read as part of the byte before.
TEST(Printable, EscapesControlsAndInvalidUtf8AndKeepsTheRest) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        const char* shown;
    } const cases[] = {
        {"ZIMBELA.TXT", "ZIMBELA.TXT"},
        {"", ""},
        {"a\x1b[2Jb", "a\\x1B[2Jb"},
        {"nul\0here"s, "nul\\x00here"},
        {"tab\tline\nend\r", "tab\\x09line\\x0Aend\\x0D"},
        {"del\x7f", "del\\x7F"},
        {"\xe6\xa5\xbd\xe8\xad\x9c.txt", "\xe6\xa5\xbd\xe8\xad\x9c.txt"},  // valid UTF-8 kept
        {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},                          // four bytes
        {"\xc2\x9b" "31m", "\\xC2\\x9B31m"},                                 // C1 control (CSI)
        {"\xc2\xa0", "\xc2\xa0"},                                            // U+00A0 is no control
        {"\x82\xa0", "\\x82\\xA0"},                                          // Shift-JIS, not UTF-8
        {"\xc0\xaf", "\\xC0\\xAF"},                                          // overlong '/'
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                                 // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},                        // above U+10FFFF
        {"cut\xe6\xa5", "cut\\xE6\\xA5"},                                    // cut short at the end
        {"\xe6" "A", "\\xE6A"},                                              // a stray lead byte resyncs
        {"\xff", "\\xFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;

    // The appending form leaves what the message already holds and escapes just the added part.
    std::string message = "cannot open ";
    append_printable(message, "a\x07");
    EXPECT_EQ(message, "cannot open a\\x07");
}

// Eight bytes hold seven characters and the terminating NUL, which the returned count leaves out.
// An escape counts as one piece of four: after abcd it would need 4 + 4 = 8 and is dropped whole,
// while after ab it fits, 2 + 4, with room for one more letter.
TEST(Printable, IntoABufferCutsOnlyBetweenWholePieces) {
    char out[8];
    EXPECT_EQ(printable_into(out, "abc"), 3u);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(printable_into(out, "abcd\x1b"), 4u);  // the escape's four characters do not fit after abcd
    EXPECT_STREQ(out, "abcd");
    EXPECT_EQ(printable_into(out, "ab\x1b" "cdef"), 7u);
    EXPECT_STREQ(out, "ab\\x1Bc");
    EXPECT_EQ(printable_into(out, "\xe6\xa5\xbd\xe6\xa5\xbd\xe6\xa5\xbd"), 6u);  // the third character does not fit
    // One byte has room for the NUL alone, so the buffer becomes an empty string and the count is
    // 0.
    EXPECT_EQ(printable_into(std::span<char>(out, 1), "x"), 0u);
    EXPECT_STREQ(out, "");
}

TEST(SharedLibrary, OpensOnceAndFindsItsFunctions) {
    SharedLibrary libc("libc.so.6");
    size_t (*length)(const char*) = nullptr;
    EXPECT_FALSE(libc.find(length, "strlen"));  // not open yet
    ASSERT_TRUE(libc.open());
    EXPECT_TRUE(libc.open());
    ASSERT_TRUE(libc.find(length, "strlen"));
    EXPECT_EQ(length("four"), 4u);
    // The pointer still holds strlen from the lookup above. A failed lookup must clear it, so that
    // a caller testing the pointer cannot call the earlier function.
    EXPECT_FALSE(libc.find(length, "zimbela_no_such_function"));
    EXPECT_EQ(length, nullptr);
}

// A second attempt fails like the first, and a lookup without an open library reports false.
TEST(SharedLibrary, AMissingLibraryIsNoError) {
    SharedLibrary missing("libzimbela-missing.so.0");
    EXPECT_FALSE(missing.open());
    EXPECT_FALSE(missing.open());
    void (*function)() = nullptr;
    EXPECT_FALSE(missing.find(function, "anything"));
}

}  // namespace
