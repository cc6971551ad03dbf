/*
 * Feeds hand-written terminal bytes to KeyDecoder at chosen times and compares the keys that come
 * out, then checks the order and limits of KeyQueue. Most tests are tables: run() gives each case
 * a fresh decoder, decode() plays its pieces, and show() prints both key lists when they differ.
 * Time is just a number passed in, so nothing sleeps and a case can sit exactly on the edge of the
 * escape window. A decoder holds unfinished bytes between calls, so the order of expire() and
 * feed() decides whether an Escape stands alone or begins a sequence. Tests that need a cursor
 * report, a terminal's own sequences or the locale's encoding set that up before the first byte.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "console/key_queue.h"

namespace {

// Nanoseconds in a millisecond: the tables give times in ms, the decoder takes and returns ns.
constexpr uint64_t MS = 1'000'000;

struct Piece {
    // Counted from the start of the case, not from the piece before: 40 then 80 means two gaps of
    // 40 ms.
    uint64_t at_ms;
    // A hex escape in a literal takes every hex digit that follows it, so ESC and a letter such as
    // a are written as two adjacent literals, "\x1b" "a".
    std::string bytes;
    // The program looked just before, and these bytes had not come; false:
    // it was busy, and reads them now, however long ago they came.
    bool looked_before = true;
};

struct DecodeCase {
    const char* what;
    std::vector<Piece> pieces;  // bytes as the terminal's reads return them
    // In order and complete: an empty list means that the bytes must vanish without giving a key.
    std::vector<DecodedKey> keys;
};

constexpr DecodedKey chr(char32_t c) { return {InputKey::Character, c}; }
constexpr DecodedKey ESCAPE = chr(0x1B);
constexpr DecodedKey UP{InputKey::Up}, DOWN{InputKey::Down}, LEFT{InputKey::Left}, RIGHT{InputKey::Right};

// Prints each key as key:ch:row;column in plain numbers, so that control characters stay readable
// in a failure: a typed a shows 97 as its second number, a report of row 12, column 40 ends in
// 0:12;40.
std::string show(const std::vector<DecodedKey>& keys) {
    std::string out;
    for (const DecodedKey& k : keys)
        out += std::to_string(int(k.key)) + ":" + std::to_string(uint32_t(k.ch)) + ":" + std::to_string(k.row) + ";" +
               std::to_string(k.column) + " ";
    return out;
}

// Feeds the pieces at their times, then lets the program look again long
// after the last one (as it does when its wait for the rest times out).
std::vector<DecodedKey> decode(KeyDecoder& decoder, const std::vector<Piece>& pieces) {
    std::vector<DecodedKey> out;
    uint64_t last = 0;
    for (const Piece& p : pieces) {
        // Must come before feed(): an Escape whose window has passed is delivered here. Without
        // this call it would still be waiting and would join the new bytes, as the case "read
        // late, after a long note" wants when looked_before is false.
        if (p.looked_before) decoder.expire(p.at_ms * MS, out);
        decoder.feed({reinterpret_cast<const uint8_t*>(p.bytes.data()), p.bytes.size()}, p.at_ms * MS, out);
        last = p.at_ms;
    }
    // Counted from the last piece, so whatever began to wait at any piece is due by now. The exact
    // end of the window already counts as passed.
    decoder.expire(last * MS + ESCAPE_WINDOW_NS, out);
    return out;
}

// A new decoder for each case keeps a half-read sequence or an open paste from leaking into the
// next one. EXPECT rather than ASSERT lets the remaining cases run after a failure.
void run(const std::vector<DecodeCase>& cases) {
    for (const DecodeCase& c : cases) {
        KeyDecoder decoder;
        std::vector<DecodedKey> got = decode(decoder, c.pieces);
        EXPECT_EQ(got, c.keys) << c.what << "\n  got " << show(got) << "\n  want " << show(c.keys);
        // A deadline of 0 means that nothing is pending. This catches bytes that gave no key but
        // were kept, which the key list alone would not show.
        EXPECT_EQ(decoder.deadline_ns(), 0u) << c.what << ": bytes left waiting";
    }
}

// Several spellings lead to one key: ESC O P and ESC [ 11 ~ are both F1. Shift (the 2 in 1;2A) is
// ignored, while the same arrows with Ctrl (5) are dropped, as a later test checks.
TEST(KeyDecoder, KnownSequencesDecodeWhole) {
    run({
        {"arrows", {{0, "\x1b[A\x1b[B\x1b[C\x1b[D"}}, {UP, DOWN, RIGHT, LEFT}},
        {"application cursor keys", {{0, "\x1bOA\x1bOD"}}, {UP, LEFT}},
        {"shifted arrows", {{0, "\x1b[1;2A\x1b[1;2C\x1b[a"}}, {UP, RIGHT, UP}},
        {"function keys", {{0, "\x1bOP\x1b[15~\x1b[21~\x1b[11~\x1b[[E"}},
         {{InputKey::F1}, {InputKey::F5}, {InputKey::F10}, {InputKey::F1}, {InputKey::F5}}},
        {"editing keys", {{0, "\x1b[H\x1b[4~\x1b[3~\x1b[3;2~\x1b[6~"}},
         {{InputKey::Home}, {InputKey::End}, {InputKey::Delete}, {InputKey::Delete}, {InputKey::PageDown}}},
        {"keys between characters", {{0, "a\x1b[Cb"}}, {chr('a'), RIGHT, chr('b')}},
    });
}

// These are the decoder's built-in meanings, as no set_sequences() is called. ESC O u, the centre
// key, gives nothing, so eight sequences make seven keys. ESC O M is InputKey::Enter, but a plain
// carriage return stays a character.
TEST(KeyDecoder, Keypad) {
    run({
        {"application mode operators", {{0, "\x1bOk\x1bOm\x1bOj\x1bOo\x1bOl\x1bOX"}},
         {chr('+'), chr('-'), chr('*'), chr('/'), chr(','), chr('=')}},
        // what urxvt and mlterm send with NumLock off: never digits
        {"application mode digit block", {{0, "\x1bOp\x1bOq\x1bOr\x1bOw\x1bOx\x1bOy\x1bOn\x1bOu"}},
         {{InputKey::Insert}, {InputKey::End}, DOWN, {InputKey::Home}, UP, {InputKey::PageUp}, {InputKey::Delete}}},
        {"application mode Enter", {{0, "\x1bOM"}}, {{InputKey::Enter}}},
        {"numeric mode", {{0, "+-*/.19\r"}},
         {chr('+'), chr('-'), chr('*'), chr('/'), chr('.'), chr('1'), chr('9'), chr('\r')}},
    });
}

// A control byte right after ESC does not make an Alt pair: ESC and CR in one read give both keys.
// A second piece exactly one window later finds the first Escape already delivered.
TEST(KeyDecoder, EscapeIsAKeyOfItsOwn) {
    run({
        {"alone", {{0, "\x1b"}}, {ESCAPE}},
        {"twice, apart", {{0, "\x1b"}, {ESCAPE_WINDOW_NS / MS, "\x1b"}}, {ESCAPE, ESCAPE}},
        {"then an arrow, apart", {{0, "\x1b"}, {ESCAPE_WINDOW_NS / MS, "\x1b[C"}}, {ESCAPE, RIGHT}},
        {"then Enter", {{0, "\x1b\r"}}, {ESCAPE, chr('\r')}},
        {"then a control key", {{0, "\x1b\x01"}}, {ESCAPE, chr(0x01)}},
        {"then a letter after the window", {{0, "\x1b"}, {ESCAPE_WINDOW_NS / MS, "a"}}, {ESCAPE, chr('a')}},
    });
}

// Alt with a key: the terminal sends ESC and the character; neither is a key.
TEST(KeyDecoder, AltWithAKeyIsNoKey) {
    // The expected lists hold only what follows the Alt pair. Three ESC bytes in one read are a
    // pair, which gives nothing, and then a lone Escape that the last expire() delivers. ESC with
    // just [, O or ] could begin a sequence, so it waits and is then dropped whole, never
    // delivered as Escape and a character.
    run({
        {"Alt+a", {{0, "\x1b" "a"}}, {}},
        {"Alt+9, then 9", {{0, "\x1b" "9" "9"}}, {chr('9')}},
        {"Alt+a then b", {{0, "\x1b" "ab"}}, {chr('b')}},
        {"Alt+space", {{0, "\x1b "}}, {}},
        {"Alt+\u00e9", {{0, "\x1b\xc3\xa9" "x"}}, {chr('x')}},
        {"Alt+a split within the window", {{0, "\x1b"}, {60, "a"}}, {}},
        {"Alt+[ alone", {{0, "\x1b["}}, {}},
        {"Alt+O alone", {{0, "\x1bO"}}, {}},
        {"Alt+] alone", {{0, "\x1b]"}}, {}},
        {"Alt+P, later a key", {{0, "\x1bP"}, {ESCAPE_WINDOW_NS / MS + 1, "z"}}, {chr('z')}},
        {"Alt+[ then Ctrl+A", {{0, "\x1b[\x01"}}, {}},
        // xterm's Alt+Escape, and urxvt's Alt with a key of a sequence
        {"Alt+Escape", {{0, "\x1b\x1b"}}, {}},
        {"Alt+Escape split within the window", {{0, "\x1b"}, {60, "\x1b"}}, {}},
        {"Alt+Right (urxvt)", {{0, "\x1b\x1b[C"}}, {}},
        {"Alt+Up (urxvt), split", {{0, "\x1b\x1b"}, {30, "["}, {60, "A" "x"}}, {chr('x')}},
        {"Alt+Delete (urxvt)", {{0, "\x1b\x1b[3~"}}, {}},
        {"Alt+Escape, then Enter", {{0, "\x1b\x1b\r"}}, {chr('\r')}},
        {"Alt+Escape, then a", {{0, "\x1b\x1b" "a"}}, {chr('a')}},
        {"Alt+Escape, then Escape", {{0, "\x1b\x1b\x1b"}}, {ESCAPE}},
    });
}

// An unknown sequence must go up to its final byte, or its parameters would be typed as digits,
// which are commands in the editor. No report is expected here, so ESC [ 1;2 R reads as F3 with
// Shift, while 12;40 R has a first number other than 1 and is dropped.
TEST(KeyDecoder, UnknownControlSequencesAreDropped) {
    run({
        {"Ctrl+F5", {{0, "\x1b[15;5~" "a"}}, {chr('a')}},
        {"Ctrl+Right", {{0, "\x1b[1;5C" "a"}}, {chr('a')}},
        {"an SS3 key we have not", {{0, "\x1bOE" "a"}}, {chr('a')}},
        {"a focus report", {{0, "\x1b[I"}}, {}},
        {"device attributes", {{0, "\x1b[?64;1;2;6;9;15;18;21;22c" "a"}}, {chr('a')}},
        {"a cursor report nobody asked for (Shift+F3)", {{0, "\x1b[1;2R"}}, {{InputKey::F3}}},
        {"a cursor report in another row", {{0, "\x1b[12;40R" "a"}}, {chr('a')}},
        {"Shift+F1 of xterm", {{0, "\x1b[1;2P"}}, {{InputKey::F1}}},
    });
}

std::string repeat(const std::string& text, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += text;
    return s;
}

// Strings and sequences that are no keys go whole, however long, in however
// many pieces, and whatever follows them is keys again.
TEST(KeyDecoder, StringsAndLongSequencesAreConsumedWhole) {
    // 4 + 30 * 21 = 634 bytes, with no terminator: each case adds its own, or splits it between
    // reads.
    const std::string long_osc = "\x1b]2;" + repeat("a title that is long ", 30);
    // 2 + 400 + 2 = 404 bytes. The tail 5~ is PageUp's when it directly follows ESC [, so a
    // decoder that lost track of the long parameters could report a key here.
    const std::string long_csi = "\x1b[" + repeat("1;", 200) + "5~";
    // The byte 0x9c inside the UTF-8 title is part of a character and must not end the string. In
    // the split OSC the closing ESC comes alone at 90 ms and its backslash at 120 ms, so an ESC
    // inside a string has to wait for its next byte. A carriage return inside a CSI is swallowed
    // and the sequence goes on to F5, but a new ESC [ abandons the old sequence and starts afresh.
    run({
        {"OSC to BEL", {{0, "\x1b]0;title\x07" "a"}}, {chr('a')}},
        {"OSC to ST", {{0, "\x1b]11;rgb:ffff/ffff/ffff\x1b\\" "a"}}, {chr('a')}},
        {"OSC with UTF-8 in it", {{0, "\x1b]2;\xe3\x82\xa2\xc2\x9c\x07" "a"}}, {chr('a')}},
        {"DCS", {{0, "\x1bP1$r0m\x1b\\" "a"}}, {chr('a')}},
        {"APC, PM and SOS", {{0, "\x1b_x\x1b\\\x1b^y\x1b\\\x1bXz\x1b\\" "a"}}, {chr('a')}},
        {"an OSC of 600 bytes", {{0, long_osc + "\x07" "a"}}, {chr('a')}},
        {"an OSC of 600 bytes in pieces",
         {{0, long_osc.substr(0, 7)}, {20, long_osc.substr(7, 300)}, {60, long_osc.substr(307)}, {90, "\x1b"},
          {120, "\\a"}},
         {chr('a')}},
        {"a CSI of 400 bytes", {{0, long_csi + "a"}}, {chr('a')}},
        {"a CSI of 400 bytes in pieces", {{0, long_csi.substr(0, 100)}, {50, long_csi.substr(100)}, {90, "a"}},
         {chr('a')}},
        {"a CSI with a byte of 0x80 or above", {{0, "\x1b[1\xc3\xa9" "2~" "a"}}, {chr('a')}},
        {"a CSI with parameters after intermediates", {{0, "\x1b[1$2~" "a"}}, {chr('a')}},
        {"a control byte inside a CSI", {{0, "\x1b[1\r5~" "a"}}, {{InputKey::F5}, chr('a')}},
        {"an OSC broken off by a key's sequence", {{0, "\x1b]2;ti\x1b[A"}}, {UP}},
        {"a CSI broken off by a key's sequence", {{0, "\x1b[12\x1b[B"}}, {DOWN}},
        {"an OSC cancelled", {{0, "\x1b]2;x\x18" "a"}}, {chr('a')}},
        {"an OSC that never ends, then keys later", {{0, "\x1b]2;title"}, {ESCAPE_WINDOW_NS / MS + 1, "ab"}},
         {chr('a'), chr('b')}},
        {"an OSC that never ends, then Escape later", {{0, "\x1b]2;title"}, {ESCAPE_WINDOW_NS / MS + 1, "\x1b"}},
         {ESCAPE}},
    });
}

// Between the marks 200~ and 201~ characters and carriage returns pass as typed, but no Escape
// does, not even one still waiting at the end. The marks themselves may be split between reads.
// Silence for a whole window also ends the paste, so that a lost end mark cannot disable the
// Escape key for good.
TEST(KeyDecoder, BracketedPasteIsTypedText) {
    run({
        {"text", {{0, "\x1b[200~az+\x1b[201~"}}, {chr('a'), chr('z'), chr('+')}},
        {"in pieces", {{0, "\x1b[20"}, {10, "0~a"}, {20, "z\x1b[2"}, {30, "01~"}}, {chr('a'), chr('z')}},
        {"an Escape in it is none", {{0, "\x1b[200~a\x1b\x1b\r\x1b[201~"}}, {chr('a'), chr('\r')}},
        {"sequences in it are swallowed", {{0, "\x1b[200~\x1b]0;x\x07\x1b" "a9\x1b[201~"}}, {chr('9')}},
        {"a lone Escape at its end is none", {{0, "\x1b[200~a\x1b"}}, {chr('a')}},
        {"Escape after it is the key", {{0, "\x1b[200~a\x1b[201~\x1b"}}, {chr('a'), ESCAPE}},
        {"a paste that lost its end mark ends when the terminal falls quiet",
         {{0, "\x1b[200~a"}, {ESCAPE_WINDOW_NS / MS + 1, "\x1b"}}, {chr('a'), ESCAPE}},
    });
}

struct ReportCase {
    const char* what;
    std::vector<Piece> pieces;
    std::vector<DecodedKey> keys;  // the answer among them
};

// Row comes first, as in ESC [ row ; column R. Both are 16 bits wide, which sets the limit of
// 65535 tested below.
DecodedKey report(uint16_t row, uint16_t column) { return {InputKey::CursorReport, 0, row, column}; }

// While the host waits for the answer to its question, the answer is picked
// out of whatever is typed around it.
TEST(KeyDecoder, CursorReportWhileOneIsExpected) {
    // The bytes ESC [ 1;2 R, which are F3 in the test of unknown sequences, must be a report here.
    // A missing number, or one past 65535, makes the sequence no key at all: it is neither clamped
    // nor wrapped, so 65536;1 does not turn into row 0.
    const ReportCase cases[] = {
        {"the answer alone", {{0, "\x1b[1;3R"}}, {report(1, 3)}},
        {"keys before and after", {{0, "ab\x1b[1;2Rcd"}}, {chr('a'), chr('b'), report(1, 2), chr('c'), chr('d')}},
        {"in pieces", {{0, "\x1b"}, {5, "[1"}, {10, ";"}, {15, "3"}, {20, "R"}}, {report(1, 3)}},
        {"split after the separator", {{0, "x\x1b[12;"}, {5, "40Ry"}}, {chr('x'), report(12, 40), chr('y')}},
        {"an arrow key before it", {{0, "\x1b[A\x1b[1;3R"}}, {UP, report(1, 3)}},
        {"a lone Escape, then the answer", {{0, "\x1b"}, {ESCAPE_WINDOW_NS / MS, "\x1b[1;2R"}},
         {ESCAPE, report(1, 2)}},
        {"a function key like it, but with a tilde", {{0, "\x1b[15~"}}, {{InputKey::F5}}},
        {"SS3 R is still F3", {{0, "\x1bOR"}}, {{InputKey::F3}}},
        {"UTF-8 typed", {{0, "\xE3\x81\x82\x1b[1;2R"}}, {chr(U'\u3042'), report(1, 2)}},
        {"not two numbers", {{0, "\x1b[;2R\x1b[1;R" "a"}}, {chr('a')}},
        {"numbers past 65535 are none", {{0, "\x1b[65536;1R\x1b[65535;99999R" "a"}}, {chr('a')}},
        {"the largest numbers", {{0, "\x1b[65535;65535R"}}, {report(65535, 65535)}},
    };
    for (const ReportCase& c : cases) {
        KeyDecoder decoder;
        // Has to be set before the first byte is fed, since it changes how the same bytes are
        // read.
        decoder.expect_cursor_report(true);
        std::vector<DecodedKey> got = decode(decoder, c.pieces);
        EXPECT_EQ(got, c.keys) << c.what << "\n  got " << show(got) << "\n  want " << show(c.keys);
    }
}

TEST(KeyDecoder, SplitSequencesWithinTheWindowDecodeWhole) {
    // 5 ms short of the window.
    const uint64_t within = ESCAPE_WINDOW_NS / MS - 5;
    // The window serves split characters too: e2 94 and, 20 ms later, 81 join to U+2501.
    run({
        {"right arrow, [C 30 ms later", {{0, "\x1b"}, {30, "[C"}}, {RIGHT}},
        {"right arrow, [C 100 ms later", {{0, "\x1b"}, {100, "[C"}}, {RIGHT}},
        {"right arrow, byte by byte", {{0, "\x1b"}, {40, "["}, {80, "C"}}, {RIGHT}},
        {"just inside the window", {{0, "\x1b"}, {within, "[C"}}, {RIGHT}},
        {"F5 in three pieces", {{0, "\x1b["}, {50, "15"}, {90, "~"}}, {{InputKey::F5}}},
        {"keypad + split", {{0, "\x1b"}, {60, "Ok"}}, {chr('+')}},
        {"a character split", {{0, "\xe2\x94"}, {20, "\x81"}}, {chr(U'━')}},
    });
}

TEST(KeyDecoder, AfterTheWindowTheEscapeIsAlone) {
    const uint64_t late = ESCAPE_WINDOW_NS / MS + 1;
    // Once the Escape has been delivered, [C is two typed characters. Half a sequence, ESC [ 1, is
    // dropped instead of being typed out. In the late read the look at 50 ms is still inside the
    // window and none follows before 500 ms, so ESC is still waiting when [C arrives.
    run({
        {"[C too late", {{0, "\x1b"}, {late, "[C"}}, {ESCAPE, chr('['), chr('C')}},
        {"half a sequence, then nothing", {{0, "\x1b[1"}}, {}},
        {"read late, after a long note: still whole", {{0, "\x1b"}, {50, "", true}, {500, "[C", false}}, {RIGHT}},
        {"a late Escape starts a window of its own", {{0, "a"}, {late, "\x1b"}, {late + 50, "[D"}},
         {chr('a'), LEFT}},
    });
}

// Calls the decoder directly, as decode() would hide the deadline between feed() and expire().
TEST(KeyDecoder, WaitsOnlyWhileASequenceMayFollow) {
    KeyDecoder decoder;
    std::vector<DecodedKey> out;
    decoder.feed({reinterpret_cast<const uint8_t*>("\x1b"), 1}, 10 * MS, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(decoder.deadline_ns(), 10 * MS + ESCAPE_WINDOW_NS);
    // One nanosecond early the Escape must still be held; at the deadline itself it must come out.
    decoder.expire(10 * MS + ESCAPE_WINDOW_NS - 1, out);
    EXPECT_TRUE(out.empty()) << "Escape delivered before its window passed";
    decoder.expire(10 * MS + ESCAPE_WINDOW_NS, out);
    EXPECT_EQ(out, std::vector<DecodedKey>{ESCAPE});
    EXPECT_EQ(decoder.deadline_ns(), 0u);

    // feed() and expire() append to the list, so the Escape from above would otherwise still stand
    // in front.
    out.clear();
    decoder.feed({reinterpret_cast<const uint8_t*>("9x"), 2}, 0, out);
    EXPECT_EQ(out, (std::vector<DecodedKey>{chr('9'), chr('x')}));
    EXPECT_EQ(decoder.deadline_ns(), 0u) << "plain characters never wait";
}

TEST(KeyDecoder, TheTerminalsOwnSequencesComeFirst) {
    // A terminal whose F1 is ESC O w (the keypad's Home elsewhere).
    const KeySequence own[] = {{"\x1bOw", {InputKey::F1}}, {"\x1b[3$", {InputKey::Delete}}};
    KeyDecoder decoder;
    // The first entry overrides a built-in meaning. The second ends in $, which in a standard
    // control sequence is no final byte, so only an exact match can end it there.
    decoder.set_sequences(own);
    // ESC O x is not among the terminal's own sequences and falls back to the built-in Up.
    EXPECT_EQ(decode(decoder, {{0, "\x1bOw\x1b[3$\x1bOx"}}),
              (std::vector<DecodedKey>{{InputKey::F1}, {InputKey::Delete}, UP}));
}

// UTF-8 is in force without a call to set_encoding(). c0 af, an overlong form of the slash, must
// give nothing rather than a slash, and a character cut short is dropped without taking the a
// after it.
TEST(KeyDecoder, Utf8Characters) {
    run({
        {"two, three and four bytes", {{0, "\xc3\xa9\xe3\x82\xa2\xf0\x9f\x98\x80"}},
         {chr(U'é'), chr(U'ア'), chr(U'\U0001F600')}},
        {"bytes that start no character are dropped", {{0, "\x80" "a\xff" "b\xc0\xaf" "c"}},
         {chr('a'), chr('b'), chr('c')}},
        {"a character cut short", {{0, "\xe3\x82" "a"}}, {chr('a')}},
    });
}

// The locale's own encoding goes through mbrtowc: here the C.UTF-8 locale,
// the one every system has, with a character split over two reads and a
// byte that starts none.
TEST(KeyDecoder, LocaleEncoding) {
    // mbrtowc follows the locale of the whole process, so without this one the results below would
    // mean nothing and the test stops.
    ASSERT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8"));
    KeyDecoder decoder;
    decoder.set_encoding(TextEncoding::Locale);
    std::vector<DecodedKey> got = decode(decoder, {{0, "\xe3\x82"}, {10, "\xa2" "a\xff\x1bOk"}});
    // The five-byte form of 0x200000 and the three bytes of a surrogate,
    // which glibc's UTF-8 decodes: no characters.
    KeyDecoder past_unicode;
    past_unicode.set_encoding(TextEncoding::Locale);
    std::vector<DecodedKey> beyond = decode(past_unicode, {{0, "\xf8\x88\x80\x80\x80" "b\xed\xa0\x80" "c"}});
    // Put back at once, because the locale is shared with every test that runs later in this
    // process.
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(got, (std::vector<DecodedKey>{chr(U'ア'), chr('a'), chr('+')}));
    EXPECT_EQ(beyond, (std::vector<DecodedKey>{chr('b'), chr('c')}));
}

// Each key is pushed as a word and its bytes. The word i and first byte i differ from key to key,
// so a lost or reordered key shows up at once. The comparison with int(i) needs a capacity of at
// most 256, as the byte is cut to 8 bits.
TEST(KeyQueue, HoldsAFewDozenKeysAndDropsTheNewestWhenFull) {
    KeyQueue queue;
    for (std::size_t i = 0; i < KEY_QUEUE_CAPACITY; ++i)
        EXPECT_TRUE(queue.push(static_cast<uint16_t>(i), {static_cast<uint8_t>(i), 0x77})) << i;
    EXPECT_TRUE(queue.full());
    // The refused key must leave no trace: the loops below find the old keys in order and 0x1234
    // right after them, with no 0xFFFF between.
    EXPECT_FALSE(queue.push(0xFFFF, {0xFF}));
    EXPECT_EQ(queue.size(), KEY_QUEUE_CAPACITY);
    // In order, each key's bytes one after the other; then room again.
    for (std::size_t i = 0; i < KEY_QUEUE_CAPACITY / 2; ++i) {
        // The word belongs to the key whose bytes come next. That key leaves the queue with its
        // last byte, so the next turn sees i + 1.
        EXPECT_EQ(queue.head_word(), i);
        EXPECT_EQ(queue.next_byte(), int(i));
        EXPECT_EQ(queue.next_byte(), 0x77);
    }
    EXPECT_TRUE(queue.push(0x1234, {0x34}));
    for (std::size_t i = KEY_QUEUE_CAPACITY / 2; i < KEY_QUEUE_CAPACITY; ++i) {
        EXPECT_EQ(queue.next_byte(), int(i));
        EXPECT_EQ(queue.next_byte(), 0x77);
    }
    EXPECT_EQ(queue.head_word(), 0x1234);
    EXPECT_EQ(queue.next_byte(), 0x34);
    EXPECT_FALSE(queue.has_key());
    // An empty queue answers -1, which no byte can equal; 0 would not do, as it is the first byte
    // of key 0 above.
    EXPECT_EQ(queue.next_byte(), -1);
}

}  // namespace
