/*
 * Turns a laid-out score into MusicXML text, added line by line to one string that is moved out at
 * the end. write_musicxml writes the head, then the measures in order; a measure gets its opening
 * repeat barline, the attributes if it is the first, its notes and its closing barline. The
 * MusicXML DTD fixes the order of elements, and the order of calls here is that order, so lines
 * can't be swapped freely. The state carried from note to note is the accidentals in effect, which
 * start empty in each bar.
 */
#include "formats/musicxml_writer.h"

#include <cmath>
#include <map>
#include <utility>

namespace {

// Indexed by the log2 of a note's value: 0 is a 128th, 5 a quarter, 8 a breve.
constexpr const char* TYPE_NAMES[] = {"128th", "64th", "32nd", "16th", "eighth", "quarter", "half", "whole", "breve"};
constexpr const char STEP_NAMES[] = "CDEFGAB";

// The length of the UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t utf8_sequence(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    // The lead byte tells the length; a continuation byte (0x80 to 0xBF) or a byte from 0xF8 up
    // starts no sequence and gives 0.
    std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    // Keeps the lead byte's payload bits: mask 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // C3 97 gives 3, then 3 << 6 | 0x17 = 0xD7.
    uint32_t code = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // The smallest code that needs n bytes. A lower one is an overlong form, such as C0 80 for 0,
    // and is refused like surrogates and codes past U+10FFFF.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

// Collects the document as lines indented two spaces a level. Nothing is escaped or checked for
// closing tags here; take() empties the buffer, so it comes last.
class Xml {
public:
    void line(int depth, std::string_view text) {
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
        out_ += text;
        out_ += '\n';
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Put together by appending: GCC 12 at -O3 takes "literal" + std::string
// for an overlapping copy (-Wrestrict).
std::string element(std::string_view name, std::string_view value) {
    std::string out;
    // The 5 are the four angle brackets and the slash, so the appends below fit in one allocation.
    out.reserve(2 * name.size() + value.size() + 5);
    out += '<';
    out += name;
    out += '>';
    out += value;
    out += "</";
    out += name;
    out += '>';
    return out;
}

// For elements with attributes, whose head and tail differ. The value goes in unescaped, so it has
// to be a number or a fixed word.
std::string tag(std::string_view head, const std::string& value, std::string_view tail) {
    std::string out(head);
    out += value;
    out += tail;
    return out;
}

void write_attributes(Xml& x, const Score& score) {
    x.line(3, "<attributes>");
    x.line(4, element("divisions", std::to_string(SCORE_UNITS_PER_QUARTER)));
    x.line(4, "<key>");
    x.line(5, element("fifths", std::to_string(score.fifths)));
    x.line(5, element("mode", score.minor ? "minor" : "major"));
    x.line(4, "</key>");
    x.line(4, "<time>");
    x.line(5, element("beats", std::to_string(score.signature.numerator)));
    x.line(5, element("beat-type", std::to_string(score.signature.denominator)));
    x.line(4, "</time>");
    x.line(4, "<clef>");
    x.line(5, element("sign", score.bass_clef ? "F" : "G"));
    x.line(5, element("line", score.bass_clef ? "4" : "2"));
    x.line(4, "</clef>");
    x.line(3, "</attributes>");
    x.line(3, "<direction placement=\"above\">");
    x.line(4, "<direction-type>");
    x.line(5, "<metronome>");
    x.line(6, element("beat-unit", "quarter"));
    // Quarters a minute, rounded to a whole number: 500 ms gives 120, 517 ms gives 116. This
    // figure is the printed one; the sound element below repeats it for playback, so the two have
    // to be rounded alike.
    x.line(6, element("per-minute", std::to_string(std::lround(60000 / score.quarter_ms))));
    x.line(5, "</metronome>");
    x.line(4, "</direction-type>");
    x.line(4, tag("<sound tempo=\"", std::to_string(std::lround(60000 / score.quarter_ms)), "\"/>"));
    x.line(3, "</direction>");
}

void write_note(Xml& x, const ScoreNote& n, const char* accidental) {
    x.line(3, "<note>");
    if (n.pitch == 0) {
        x.line(4, n.whole_bar_rest ? "<rest measure=\"yes\"/>" : "<rest/>");
    } else {
        x.line(4, "<pitch>");
        x.line(5, element("step", std::string(1, STEP_NAMES[n.spelled.step])));
        if (n.spelled.alter != 0) x.line(5, element("alter", std::to_string(n.spelled.alter)));
        x.line(5, element("octave", std::to_string(n.spelled.octave)));
        x.line(4, "</pitch>");
    }
    // The sounding length, while the type below is the written one: a triplet eighth lasts 160
    // units but is written as an eighth of 240, and the 3:2 time modification accounts for the
    // difference.
    x.line(4, element("duration", std::to_string(n.units)));
    // The middle piece of a long note both stops and starts a tie. These elements are for
    // playback; the tied ones under notations are what is drawn, so both are written.
    if (n.tie_stop) x.line(4, "<tie type=\"stop\"/>");
    if (n.tie_start) x.line(4, "<tie type=\"start\"/>");
    x.line(4, element("voice", "1"));
    // A whole-bar rest fills the bar in whatever meter, 1440 units in 6/8, so naming the whole
    // note that the layout stores as its value would contradict its duration.
    if (!n.whole_bar_rest) {
        x.line(4, element("type", TYPE_NAMES[n.value.log2]));
        if (n.value.dots) x.line(4, "<dot/>");
    }
    if (accidental) x.line(4, element("accidental", accidental));
    if (n.tuplet.actual) {
        x.line(4, "<time-modification>");
        x.line(5, element("actual-notes", std::to_string(n.tuplet.actual)));
        x.line(5, element("normal-notes", std::to_string(n.tuplet.normal)));
        x.line(4, "</time-modification>");
    }
    // Indexed by the numeric value of Beam, so the words have to stay in the enum's order.
    static constexpr const char* BEAMS[] = {nullptr, "begin", "continue", "end"};
    if (n.beam != Beam::None) x.line(4, tag("<beam number=\"1\">", BEAMS[static_cast<int>(n.beam)], "</beam>"));
    if (n.tie_start || n.tie_stop || n.tuplet.start || n.tuplet.stop) {
        x.line(4, "<notations>");
        if (n.tie_stop) x.line(5, "<tied type=\"stop\"/>");
        if (n.tie_start) x.line(5, "<tied type=\"start\"/>");
        if (n.tuplet.start) x.line(5, "<tuplet type=\"start\" bracket=\"yes\"/>");
        if (n.tuplet.stop) x.line(5, "<tuplet type=\"stop\"/>");
        x.line(4, "</notations>");
    }
    x.line(3, "</note>");
}

}  // namespace

std::string xml_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_sequence(text, i);
        const char c = text[i];
        if (n == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            // Moves on a single byte, so that good text after a broken sequence is kept: E2 82 41
            // gives two replacement characters and then A.
            ++i;
            continue;
        }
        if (n == 1) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                // Tabs and line ends are below 0x20 and become question marks too, so a title
                // stays on one line.
                default: out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
            }
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

namespace {

// The document's head: title, software, and the one part it lists.
void write_head(Xml& x, std::string_view title, std::string_view software) {
    x.line(0, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>");
    x.line(0, "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
              "\"http://www.musicxml.org/dtds/partwise.dtd\">");
    x.line(0, "<score-partwise version=\"3.1\">");
    x.line(1, "<work>");
    x.line(2, element("work-title", xml_text(title)));
    x.line(1, "</work>");
    x.line(1, "<identification>");
    x.line(2, "<encoding>");
    x.line(3, element("software", xml_text(software)));
    x.line(2, "</encoding>");
    x.line(1, "</identification>");
    x.line(1, "<part-list>");
    // The part written by write_musicxml refers to this id, and the midi-instrument to the
    // score-instrument's, so each pair has to change together.
    x.line(2, "<score-part id=\"P1\">");
    x.line(3, element("part-name", "Melody"));
    x.line(3, "<score-instrument id=\"P1-I1\">");
    x.line(4, element("instrument-name", "Square lead"));
    x.line(3, "</score-instrument>");
    x.line(3, "<midi-instrument id=\"P1-I1\">");
    x.line(4, element("midi-channel", "1"));
    // MusicXML counts programs from 1; the same instrument is 80 in a MIDI file.
    x.line(4, element("midi-program", "81"));
    x.line(3, "</midi-instrument>");
    x.line(2, "</score-part>");
    x.line(1, "</part-list>");
}

// The alteration each letter of each octave has so far in the bar.
using AlterationsInEffect = std::map<std::pair<int, int>, int>;

// The accidental a note shows: the one its letter differs by from what is in
// effect (the key's, or an earlier note's in the bar); none for a rest or a
// tied-over note. Updates what is in effect.
const char* accidental_for(const ScoreNote& n, int fifths, AlterationsInEffect& in_effect) {
    // A tied-over note leaves the map alone. When an F sharp is tied across the barline in C
    // major, a new F sharp later in that bar is compared with the key and shows its sharp again.
    if (n.pitch == 0 || n.tie_stop) return nullptr;
    const char* accidental = nullptr;
    const auto letter = std::make_pair(int{n.spelled.step}, int{n.spelled.octave});
    auto it = in_effect.find(letter);
    // The key counts until the letter has been used in this octave. In G major an F sharp shows
    // nothing, an F after it a natural, and the next F sharp a sharp.
    const int now = it != in_effect.end() ? it->second : key_alter(fifths, n.spelled.step);
    if (n.spelled.alter != now) accidental = n.spelled.alter > 0 ? "sharp" : n.spelled.alter < 0 ? "flat" : "natural";
    in_effect[letter] = n.spelled.alter;
    return accidental;
}

// After a bar's notes: the times a repeat is played (above, from three on),
// and the closing barline of a repeat or of the last bar.
void write_bar_end(Xml& x, const ScoreBar& bar, bool last) {
    // A bare repeat sign already means two passes, so the count is printed from three on; 0 means
    // that no repeat ends here.
    if (bar.repeat_times > 2) {
        x.line(3, "<direction placement=\"above\">");
        x.line(4, "<direction-type>");
        x.line(5, element("words", std::to_string(bar.repeat_times) + "\xC3\x97"));  // 3×
        x.line(4, "</direction-type>");
        x.line(3, "</direction>");
    }
    // One barline serves both cases, so a repeat that ends in the last bar doesn't get a second
    // one.
    if (bar.repeat_times || last) {
        x.line(3, "<barline location=\"right\">");
        x.line(4, element("bar-style", "light-heavy"));
        if (bar.repeat_times)
            x.line(4, tag("<repeat direction=\"backward\" times=\"", std::to_string(bar.repeat_times), "\"/>"));
        x.line(3, "</barline>");
    }
}

void write_measure(Xml& x, const Score& score, std::size_t b) {
    const ScoreBar& bar = score.bars[b];
    // A pickup is measure 0, not counted as a bar.
    const bool pickup = b == 0 && score.pickup_units != 0;
    // With a pickup the index is the number (0, 1, 2); without one, counting starts at 1.
    x.line(2, tag("<measure number=\"", std::to_string(score.pickup_units ? b : b + 1),
                  pickup ? "\" implicit=\"yes\">" : "\">"));
    if (bar.repeat_start) {
        x.line(3, "<barline location=\"left\">");
        x.line(4, element("bar-style", "heavy-light"));
        x.line(4, "<repeat direction=\"forward\"/>");
        x.line(3, "</barline>");
    }
    // Key, time, clef and tempo stay in force until changed, so they are written once.
    if (b == 0) write_attributes(x, score);
    AlterationsInEffect in_effect;
    // Notes have to be taken in playing order, as accidental_for updates the map that the next
    // note is compared with.
    for (const ScoreNote& n : bar.notes) write_note(x, n, accidental_for(n, score.fifths, in_effect));
    write_bar_end(x, bar, b + 1 == score.bars.size());
    x.line(2, "</measure>");
}

}  // namespace

std::string write_musicxml(const Score& score, std::string_view title, std::string_view software) {
    Xml x;
    write_head(x, title, software);
    x.line(1, "<part id=\"P1\">");
    for (std::size_t b = 0; b < score.bars.size(); ++b) write_measure(x, score, b);
    x.line(1, "</part>");
    x.line(0, "</score-partwise>");
    return x.take();
}
