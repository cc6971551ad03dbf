// The ABC and MusicXML writers on one laid-out tune, and the compressed
// MusicXML archive read back with libzip.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/abc_writer.h"
#include "formats/midi_writer.h"
#include "formats/musicxml_writer.h"
#include "formats/mxl_archive.h"
#include "formats/score_layout.h"

namespace {

// In F: a bar played twice, then B natural going up, B again, B flat going
// down, F tied over the bar line, F sharp going up and E.
Score tune_in_f(bool (*repeat_allowed)(uint16_t)) {
    std::vector<PlayedNote> steps;
    uint32_t at = 0;
    auto add = [&](int pitch, uint32_t ms, uint16_t entry) {
        steps.push_back({at, ms, static_cast<uint8_t>(pitch), entry});
        at += ms;
    };
    for (int pass = 0; pass < 2; ++pass) {
        add(65, 480, 0);
        add(67, 480, 1);
        add(69, 480, 2);
        add(70, 480, 3);
    }
    add(69, 240, 5);
    add(71, 240, 6);
    add(72, 480, 7);
    add(71, 240, 8);
    add(70, 240, 9);
    add(65, 960, 10);
    add(66, 480, 11);
    add(64, 960, 12);
    return lay_out_score(steps, {{4, 4}}, repeat_allowed);
}

// Accepts every count, so the MusicXML tests don't depend on the limits that abc_can_repeat sets
// for ABC.
bool any_times(uint16_t) { return true; }

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches would count too.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(AbcWriter, HeaderBarsAccidentalsTiesBeamsAndRepeats) {
    // The unit is an eighth, so F2 is a quarter, and a quarter of 480 ms gives 60000 / 480 = 125
    // beats a minute. The second B after =B bears no sign because the natural holds to the bar
    // line; _B then cancels it.
    EXPECT_EQ(write_abc(tune_in_f(abc_can_repeat), "A tune\n"),
              "X:1\nT:A tune\nM:4/4\nL:1/8\nQ:1/4=125\nK:F\n"
              "|:F2 G2 A2 B2:| A=B c2 B_B F2-| F2 ^F2 E4|]\n");
}

// A bar's accidentals read either way (in the note's octave only, or in
// every octave of its letter, as abc2midi reads them) give the song's
// pitches: an accidental wherever another octave of the letter was altered
// before in the bar.
TEST(AbcWriter, AccidentalsForReadersOfEitherConvention) {
    struct Case {
        std::vector<int> pitches;  // quarters in the last bar of 4/4
        const char* bar;
    };
    const Case cases[] = {
        {{61, 72, 73, 60}, "^C2 =c2 ^c2 =C2|]"},  // a natural where the other octave was sharpened
        {{66, 77, 78, 65}, "^F2 =f2 ^f2 =F2|]"},
        {{61, 62, 73, 74}, "^C2 D2 ^c2 d2|]"},    // a sharp in each octave
        {{63, 74, 62, 75}, "^D2 =d2 =D2 ^d2|]"},
    };
    for (const Case& c : cases) {
        // Two bars in C first, ending low, so that the key is C and the
        // bar's first note goes up.
        std::vector<PlayedNote> steps = {{0, 1920, 71, 0}, {1920, 1920, 65, 1}, {3840, 1920, 48, 2}};
        for (int p : c.pitches)
            steps.push_back({static_cast<uint32_t>(5760 + 480 * (steps.size() - 3)), 480, static_cast<uint8_t>(p),
                             static_cast<uint16_t>(steps.size())});
        const std::string abc = write_abc(lay_out_score(steps, {{4, 4}}, abc_can_repeat), "t");
        EXPECT_NE(abc.find(std::string(" ") + c.bar + "\n"), std::string::npos) << abc;
    }
}

TEST(AbcWriter, LengthsOfEveryValueAndTheBassClef) {
    std::vector<PlayedNote> steps;
    uint32_t at = 0;
    for (uint32_t ms : {1920u, 1440u, 480u, 720u, 360u, 120u, 90u, 60u, 45u, 30u, 15u, 15u, 90u, 600u}) {
        steps.push_back({at, ms, 48, static_cast<uint16_t>(steps.size())});
        at += ms;
    }
    const std::string abc = write_abc(lay_out_score(steps, {{4, 4}}, abc_can_repeat), "low");
    EXPECT_NE(abc.find("K:C clef=bass\n"), std::string::npos) << abc;
    // Every value as a multiple of the eighth; the short notes of a beat
    // beamed; the last note tied over the bar line.
    EXPECT_NE(abc.find("C,8| C,6 C,2| C,3 C,3/ C,/C,3/8C,/4C,3/16C,/8C,/16 C,/16C,3/8C,3/-C,/16-| "
                       "C,3/4-C,3/16 z6 z z/16|]\n"),
              std::string::npos)
        << abc;
}

// The lines of the music of a tune in C: its notes' lengths in ms, the
// pitches up the scale.
std::vector<std::string> music_lines(std::initializer_list<uint32_t> lengths, int times) {
    static constexpr uint8_t SCALE[] = {60, 62, 64, 65, 67, 69, 71};
    std::vector<PlayedNote> steps;
    uint32_t at = 0;
    for (int k = 0; k < times; ++k)
        for (uint32_t ms : lengths) {
            steps.push_back({at, ms, SCALE[steps.size() % 7], static_cast<uint16_t>(steps.size())});
            at += ms;
        }
    const std::string abc = write_abc(lay_out_score(steps, Meter{{4, 4}}, abc_can_repeat), "t");
    std::vector<std::string> out;
    for (std::size_t from = abc.find("K:C\n") + 4, to; (to = abc.find('\n', from)) != std::string::npos; from = to + 1)
        out.push_back(abc.substr(from, to - from));
    return out;
}

// Lines of eighths end at bar lines, as many bars a line as fit; lines of
// dense sixteenths are filled up within a bar, none longer than the others
// by more than a beat, so that abcm2ps need stretch none too far.
TEST(AbcWriter, LinesAsFullAsAbcm2psSetsThem) {
    const std::vector<std::string> eighths = music_lines({240, 240, 240, 240, 240, 240, 240, 240}, 16);
    ASSERT_EQ(eighths.size(), 6u);  // three bars a line
    for (const std::string& line : eighths) EXPECT_EQ(line.back() == '|' || line.ends_with("|]"), true) << line;
    EXPECT_EQ(std::count(eighths[0].begin(), eighths[0].end(), '|'), 3);
    const std::vector<std::string> sixteenths = music_lines({120}, 16 * 12);
    ASSERT_GE(sixteenths.size(), 6u);
    std::size_t mid_bar = 0;
    for (std::size_t k = 0; k + 1 < sixteenths.size(); ++k) {
        const std::string& line = sixteenths[k];
        const auto notes = std::count_if(line.begin(), line.end(), [](char c) { return c >= 'A' && c <= 'g'; });
        EXPECT_GE(notes + std::count(line.begin(), line.end(), '|'), 24) << line;
        EXPECT_LE(notes + std::count(line.begin(), line.end(), '|'), 28) << line;
        mid_bar += line.back() != '|';
    }
    EXPECT_GT(mid_bar, 0u);
}

TEST(MusicXmlWriter, KeyTimeRepeatsAccidentalsTiesAndBeams) {
    const std::string xml = write_musicxml(tune_in_f(any_times), "A <tune> & \"more\"", "zimbela 0.1.0");
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
    EXPECT_NE(xml.find("<work-title>A &lt;tune&gt; &amp; &quot;more&quot;</work-title>"), std::string::npos);
    EXPECT_NE(xml.find("<software>zimbela 0.1.0</software>"), std::string::npos);
    EXPECT_EQ(count(xml, "<measure number="), 3u);
    EXPECT_NE(xml.find("<divisions>480</divisions>"), std::string::npos);
    EXPECT_NE(xml.find("<fifths>-1</fifths>"), std::string::npos);
    EXPECT_NE(xml.find("<beats>4</beats>"), std::string::npos);
    EXPECT_NE(xml.find("<per-minute>125</per-minute>"), std::string::npos);
    EXPECT_EQ(count(xml, "<repeat direction=\"forward\"/>"), 1u);
    EXPECT_EQ(count(xml, "<repeat direction=\"backward\" times=\"2\"/>"), 1u);
    // B natural once (the second B of the bar has it already), B flat back,
    // F sharp; the tied F in the next bar shows none.
    EXPECT_EQ(count(xml, "<accidental>natural</accidental>"), 1u);
    EXPECT_EQ(count(xml, "<accidental>flat</accidental>"), 1u);
    EXPECT_EQ(count(xml, "<accidental>sharp</accidental>"), 1u);
    EXPECT_EQ(count(xml, "<tie type=\"start\"/>"), 1u);
    EXPECT_EQ(count(xml, "<tied type=\"stop\"/>"), 1u);
    EXPECT_EQ(count(xml, "<beam number=\"1\">begin</beam>"), 2u);
    EXPECT_EQ(count(xml, "<bar-style>light-heavy</bar-style>"), 2u);  // the repeat's and the final one
    EXPECT_EQ(count(xml, "<note>"), count(xml, "</note>"));
    EXPECT_EQ(count(xml, "<note>"), 13u);
}

// A tune in A minor at 142 a minute in 6/8: triplets and a quintuplet, the
// leading tone G sharp going up and down.
Score tuplets_in_a_minor() {
    const double eighth = 30000.0 / 142;
    std::vector<PlayedNote> steps;
    double at = 0;
    auto add = [&](int pitch, double eighths) {
        const uint32_t start = static_cast<uint32_t>(std::lround(at)), end = static_cast<uint32_t>(std::lround(at + eighths * eighth));
        steps.push_back({start, end - start, static_cast<uint8_t>(pitch), static_cast<uint16_t>(steps.size())});
        at += eighths * eighth;
    };
    for (int p : {69, 71, 72}) add(p, 2.0 / 3);  // a triplet of eighths over a quarter
    add(74, 1);
    add(76, 3);
    for (int p : {77, 76, 74, 72, 71}) add(p, 0.4);  // five sixteenths in a quarter
    add(69, 1);
    add(68, 1);
    add(69, 2);
    add(68, 1.5);
    add(67, 1.5);  // G natural after G sharp
    add(69, 3);
    return lay_out_score(steps, Meter{{6, 8}, 60000.0 / 142}, abc_can_repeat);
}

TEST(AbcWriter, TupletsTheTempoAndAMinorKey) {
    const std::string abc = write_abc(tuplets_in_a_minor(), "t");
    EXPECT_NE(abc.find("M:6/8\nL:1/8\nQ:1/4=142\nK:Am\n"), std::string::npos) << abc;
    EXPECT_NE(abc.find("(3ABcd e3|"), std::string::npos) << abc;
    EXPECT_NE(abc.find("(5:4:5f/e/d/c/B/A ^G A2|"), std::string::npos) << abc;
    EXPECT_NE(abc.find("^G3/=G3/ A3|]"), std::string::npos) << abc;
}

TEST(MusicXmlWriter, TupletsTheTempoAndAMinorKey) {
    const std::string xml = write_musicxml(tuplets_in_a_minor(), "t", "zimbela");
    EXPECT_NE(xml.find("<mode>minor</mode>"), std::string::npos);
    EXPECT_NE(xml.find("<per-minute>142</per-minute>"), std::string::npos);
    EXPECT_NE(xml.find("<beats>6</beats>"), std::string::npos);
    EXPECT_EQ(count(xml, "<actual-notes>3</actual-notes>"), 3u);
    EXPECT_EQ(count(xml, "<actual-notes>5</actual-notes>"), 5u);
    EXPECT_EQ(count(xml, "<tuplet type=\"start\" bracket=\"yes\"/>"), 2u);
    EXPECT_EQ(count(xml, "<tuplet type=\"stop\"/>"), 2u);
    EXPECT_NE(xml.find("<duration>160</duration>"), std::string::npos);  // a triplet eighth
    EXPECT_NE(xml.find("<duration>96</duration>"), std::string::npos);   // a quintuplet sixteenth
    EXPECT_EQ(count(xml, "<step>G</step>\n          <alter>1</alter>"), 2u);
    EXPECT_EQ(count(xml, "<alter>-1</alter>"), 0u);
}

// The meta events and notes of a format 0 file the writer wrote, as
// "tick:what" (T tempo in us, S time signature @ MIDI clocks a click, + note
// on, - note off).
std::vector<std::string> midi_events(const std::vector<uint8_t>& f, uint32_t& division) {
    division = f[12] << 8 | f[13];
    std::vector<std::string> out;
    uint32_t tick = 0;
    for (std::size_t at = 22; at < f.size();) {
        uint32_t delta = 0;
        do delta = delta << 7 | (f[at] & 0x7F); while (f[at++] & 0x80);
        tick += delta;
        const std::string when = std::to_string(tick) + ":";
        if (f[at] == 0xFF) {
            const uint8_t type = f[at + 1], length = f[at + 2];
            if (type == 0x51) out.push_back(when + "T" + std::to_string(f[at + 3] << 16 | f[at + 4] << 8 | f[at + 5]));
            if (type == 0x58)
                out.push_back(when + "S" + std::to_string(f[at + 3]) + "/" + std::to_string(1 << f[at + 4]) + "@" +
                              std::to_string(f[at + 5]));
            at += 3 + length;
        } else if ((f[at] & 0xF0) == 0xC0) {
            at += 2;
        } else {
            out.push_back(when + ((f[at] & 0xF0) == 0x90 ? "+" : "-") + std::to_string(f[at + 1]));
            at += 3;
        }
    }
    return out;
}

// At 142 a minute, a quarter is 422.5 ms: 423 ticks a quarter at 422 535 us,
// so that a tick is within 0.1 % of a millisecond (845 ms is tick 846); a
// pickup of an eighth is a bar of 1/8 before the 6/8, whose click is the
// dotted quarter.
TEST(MidiWriter, TheMetersTempoAndAPickup) {
    const std::vector<PlayedNote> notes = {{0, 211, 64}, {211, 634, 69}, {845, 423, 71}};
    uint32_t division = 0;
    const std::vector<std::string> events =
        midi_events(write_melody_midi(notes, 1268, Meter{{6, 8}, 60000.0 / 142, 30000.0 / 142}), division);
    EXPECT_EQ(division, 423u);
    EXPECT_EQ(events, (std::vector<std::string>{"0:T422535", "0:S1/8@12", "0:+64", "211:S6/8@36", "211:-64", "211:+69",
                                                "846:-69", "846:+71", "1269:-71"}));
    // At the song's own 125 a minute, ticks are milliseconds exactly.
    const std::vector<std::string> simple = midi_events(write_melody_midi(notes, 1268, Meter{{3, 4}}), division);
    EXPECT_EQ(simple[0], "0:T480000");
    EXPECT_EQ(simple[1], "0:S3/4@24");
    EXPECT_EQ(division, 480u);
}

TEST(MusicXmlWriter, TextIsCharacterData) {
    EXPECT_EQ(xml_text("a<b>&'\""), "a&lt;b&gt;&amp;&apos;&quot;");
    EXPECT_EQ(xml_text("caf\xC3\xA9 \xE6\x9B\xB2"), "caf\xC3\xA9 \xE6\x9B\xB2");
    // Each undecodable byte gets its own U+FFFD: one for FF, two for the character cut after two
    // of its three bytes.
    EXPECT_EQ(xml_text("bad \xFF byte, cut \xE6\x9B"), "bad \xEF\xBF\xBD byte, cut \xEF\xBF\xBD\xEF\xBF\xBD");
    // C0 AF is an overlong form of the slash. It must not decode to one, so both bytes are
    // replaced.
    EXPECT_EQ(xml_text("over\xC0\xAFlong"), "over\xEF\xBF\xBD\xEF\xBF\xBDlong");
    // Control characters become question marks, the tab included, although XML itself would allow
    // a tab.
    EXPECT_EQ(xml_text("tab\tbell\x07"), "tab?bell?");
}

TEST(MxlArchive, MimetypeFirstAndStoredThenTheScore) {
    const std::string score = write_musicxml(tune_in_f(any_times), "t", "zimbela");
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(write_mxl(score, bytes, error)) << error;

    // The first local header: "mimetype", stored, its text right after.
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "PK\x03\x04");
    // Header numbers are little-endian, low byte first. The method is at offset 8, the name length
    // at 26, the extra length at 28, and the name starts at 30.
    EXPECT_EQ(bytes[8] | bytes[9] << 8, 0);  // stored
    const std::size_t name_length = bytes[26] | bytes[27] << 8, extra = bytes[28] | bytes[29] << 8;
    EXPECT_EQ(std::string(bytes.begin() + 30, bytes.begin() + 30 + static_cast<long>(name_length)), "mimetype");
    const auto content = bytes.begin() + 30 + static_cast<long>(name_length + extra);
    EXPECT_EQ(std::string(content, content + 34), "application/vnd.recordare.musicxml");

    zip_error_t zerror;
    zip_error_init(&zerror);
    // The 0 tells libzip not to free the buffer. The vector keeps ownership and must outlive the
    // archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerror);
    ASSERT_NE(source, nullptr);
    // On success the archive takes over the source, so zip_close releases it and the test doesn't
    // free it separately.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &zerror);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(zip_get_num_entries(archive, 0), 3);
    EXPECT_STREQ(zip_get_name(archive, 0, 0), "mimetype");
    EXPECT_STREQ(zip_get_name(archive, 1, 0), "META-INF/container.xml");
    EXPECT_STREQ(zip_get_name(archive, 2, 0), "score.musicxml");
    // The buffer is sized from the entry's uncompressed size, so one read can fetch it all. A read
    // error gives an empty string, which fails the comparisons below.
    auto read_entry = [&](const char* name) {
        zip_stat_t st;
        zip_stat(archive, name, 0, &st);
        std::string text(st.size, '\0');
        zip_file_t* f = zip_fopen(archive, name, 0);
        const zip_int64_t got = zip_fread(f, text.data(), text.size());
        zip_fclose(f);
        text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return text;
    };
    EXPECT_NE(read_entry("META-INF/container.xml").find("full-path=\"score.musicxml\""), std::string::npos);
    EXPECT_EQ(read_entry("score.musicxml"), score);
    zip_stat_t st;
    zip_stat(archive, "score.musicxml", 0, &st);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    EXPECT_LT(st.comp_size, st.size / 4);
    zip_close(archive);
    zip_error_fini(&zerror);
}

}  // namespace
