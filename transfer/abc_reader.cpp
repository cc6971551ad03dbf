/*
 * Turns one tune of ABC notation into timed notes for a single melody line. read_abc_tune splits
 * the text into lines, finds the wanted X: line and gives that tune's lines to a TuneReader.
 * Reading has two stages: fields and music are first flattened into a list of events with exact
 * lengths, and perform then walks that list, playing out repeats, endings, parts, overlays and
 * ties into notes with start and end times. The voice to be read is found in a pass of its own
 * before that, because later steps compare against it. The first failure is kept with its line and
 * ends the reading. A reader's state is not reset, so one object serves for one tune.
 */
#include "transfer/abc_reader.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace {

// Exact fractions: lengths in whole notes, times in milliseconds. A result
// too large to hold marks itself (and all that follows from it) as bad.
struct Ratio {
    // Zero by default. What make returns has d > 0 and is in lowest terms; ratios written out
    // directly, such as {1, 4}, have to keep to that too, since comparison looks at the sign of n
    // alone.
    __int128 n = 0, d = 1;
    // Kept beside the number: a bad ratio holds 0/1, so that arithmetic on it stays defined, and
    // it looks like a plain zero to code that does not test this flag.
    bool bad = false;
};

// Leaves 31 bits of an __int128 above the largest number kept, which to_units uses up when it
// scales a time. Products of two large ratios can still overflow, so the operators go through
// times.
constexpr __int128 RATIO_LIMIT = static_cast<__int128>(1) << 96;

// Euclid's algorithm, for b >= 0. With a = 0 it gives b, which is how make turns 0/5 into 0/1.
__int128 gcd128(__int128 a, __int128 b) {
    if (a < 0) a = -a;
    while (b != 0) {
        const __int128 t = a % b;
        a = b;
        b = t;
    }
    // The remainder is 0 here when both arguments were 0; giving 1 lets callers divide by the
    // result without a test.
    return a == 0 ? 1 : a;
}

// Brings a fraction to the one form the operators rely on. make(-6, -4) first becomes 6/4, then
// with g = 2 gives 3/2. A zero denominator, a bad input or a number over the limit gives the bad
// ratio.
Ratio make(__int128 n, __int128 d, bool bad = false) {
    // Before the call to gcd128, which takes a second argument of zero or more.
    if (d < 0) n = -n, d = -d;
    if (d == 0 || bad) return {0, 1, true};
    const __int128 g = gcd128(n, d);
    Ratio r{n / g, d / g, false};
    if (r.n > RATIO_LIMIT || -r.n > RATIO_LIMIT || r.d > RATIO_LIMIT) r = {0, 1, true};
    return r;
}

// x * y, or false when it does not fit.
bool times(__int128 x, __int128 y, __int128& out) { return !__builtin_mul_overflow(x, y, &out); }

// Cross-multiplies, then reduces: for 1/4 + 1/8, x is 8, y is 4 and d is 32, and 12/32 comes out
// as 3/8.
Ratio operator+(Ratio a, Ratio b) {
    __int128 x = 0, y = 0, d = 1, n = 0;
    if (!times(a.n, b.d, x) || !times(b.n, a.d, y) || !times(a.d, b.d, d) || __builtin_add_overflow(x, y, &n))
        return {0, 1, true};
    // Bad operands hold 0/1 and so pass the checks above unnoticed; their flags have to be handed
    // on here.
    return make(n, d, a.bad || b.bad);
}
Ratio operator-(Ratio a, Ratio b) { return a + Ratio{-b.n, b.d, b.bad}; }
Ratio operator*(Ratio a, Ratio b) {
    // Crosswise first, so that the products stay as small as the result.
    const __int128 g1 = gcd128(a.n, b.d), g2 = gcd128(b.n, a.d);
    __int128 n = 0, d = 1;
    // For 3/8 * 4/9, g1 is 3 and g2 is 4, which leaves 1 * 1 over 2 * 3, or 1/6, without forming
    // 12/72.
    if (!times(a.n / g1, b.n / g2, n) || !times(a.d / g2, b.d / g1, d)) return {0, 1, true};
    return make(n, d, a.bad || b.bad);
}
// Multiplies by the reciprocal. The sign of b moves to the new numerator, so that the denominator
// stays positive. A bad b has a numerator of 0 and is caught by the same test as a true zero.
Ratio operator/(Ratio a, Ratio b) {
    if (b.n == 0) return {0, 1, true};
    return a * Ratio{b.n < 0 ? -b.d : b.d, b.n < 0 ? -b.n : b.n, b.bad};
}
// Reads the sign of the difference, which works because denominators are positive. If the
// difference is bad its numerator is 0, and the answer is false.
bool operator<(Ratio a, Ratio b) { return (a - b).n < 0; }
Ratio whole(__int128 n) { return {n, 1}; }

// Times go to the melody line in units of 1/UNITS_PER_MS ms: the least
// common multiple of 1..16, a thousand times, so that tuplets and broken
// rhythms of common tempos are exact.
constexpr __int128 UNITS_PER_MS = static_cast<__int128>(720720) * 1000;

// Rounds to the nearest unit by adding a half before the division, for times of zero or more. 1/3
// ms is exactly 240240000 units; 1/17 ms is rounded to 42395294. The product fits for a numerator
// up to RATIO_LIMIT, as 2 * UNITS_PER_MS is below 2^31.
MidiTime to_units(Ratio ms) { return (2 * ms.n * UNITS_PER_MS + ms.d) / (2 * ms.d); }

constexpr int NATURAL[7] = {0, 2, 4, 5, 7, 9, 11};  // C D E F G A B
// Sharps in the major key on each letter, in the order of NATURAL; F has -1, one flat. Modes and a
// # or b after the tonic shift this count along the circle of fifths.
constexpr int LETTER_FIFTHS[7] = {0, 2, 4, -1, 1, 3, 5};
// Letter indexes. Read from the back, the same table gives the order of flats: B E A D G C F.
constexpr int SHARP_ORDER[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
// Counted from 0, so this is the channel that %%MIDI channel writes as 10.
constexpr char PERCUSSION_CHANNEL = 9;
// Far more than a song holds: what a tune plays beyond it (parts and repeats
// a thousand times over) is not worked out.
constexpr std::size_t MAX_PERFORMED_NOTES = 1'000'000;

// Gives the index by which NATURAL, LETTER_FIFTHS and a key's alterations are looked up, for
// either case of letter, or -1. The cast to unsigned char is needed because toupper is undefined
// for negative values.
int letter_index(char c) {
    static constexpr char LETTERS[] = "CDEFGAB";
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int i = 0; i < 7; ++i)
        if (LETTERS[i] == upper) return i;
    return -1;
}

bool is_note_letter(char c) { return (c >= 'A' && c <= 'G') || (c >= 'a' && c <= 'g'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t'; }

// The letters that stand for decorations (~ H-W h-w, and those U: may
// redefine); the note letters and the rests and spacer are not among them.
bool is_decoration_letter(char c) {
    return (c >= 'H' && c <= 'W') || (c >= 'h' && c <= 'w') || c == '~' || c == '.';
}

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (is_space(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (is_space(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The field line "K:value" (a letter, or + for a continuation, then a colon).
bool field_line(std::string_view line, char& name, std::string_view& value) {
    if (line.size() < 2 || line[1] != ':') return false;
    const char c = line[0];
    // Keeps a line of music that opens with |: from being taken for a field.
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '+') return false;
    name = c;
    value = trim(line.substr(2));
    return true;
}

// A whole number at s[i..], moving i past it; false when there is none.
bool read_number(std::string_view s, std::size_t& i, int64_t& value) {
    // Without a digit neither i nor value is touched. Callers that ignore the result rely on this:
    // they set a default first and keep it when no number is written.
    if (i >= s.size() || !is_digit(s[i])) return false;
    // Digits are taken in while the value is below a billion, so it ends at 9999999999 at most and
    // cannot overflow. Further digits are skipped, and i still lands after the whole number.
    value = 0;
    while (i < s.size() && is_digit(s[i]) && value < 1'000'000'000) value = value * 10 + (s[i++] - '0');
    while (i < s.size() && is_digit(s[i])) ++i;
    return true;
}

// A length multiplier after a note: 3, /, //, 3/2, /4 ...
Ratio read_multiplier(std::string_view s, std::size_t& i) {
    // The default when the text has no number, so a bare note gets 1 and "/4" gets 1/4.
    int64_t num = 1;
    read_number(s, i, num);
    Ratio r = whole(num);
    while (i < s.size() && s[i] == '/') {
        ++i;
        // A slash without a number halves, so "//" is 1/4. A written 0 divides by 1.
        int64_t den = 2;
        read_number(s, i, den);
        r = r / whole(den == 0 ? 1 : den);
    }
    return r;
}

// The kinds of step that the body is flattened into. A chord is a Note with several tones, and
// fields that change how later notes are read (key, meter, unit length) leave no event, as their
// effect is already in the notes.
enum class EventKind { Note, Rest, Bar, Ending, Overlay, Tempo, Part };

// One pitch of a note or chord. The pitch has the transpositions added and may lie outside 0 to
// 127 until perform_range clamps it.
struct Tone {
    int pitch;
    bool tie;
    int where;  // letter * 16 + octave, as written
};

// One struct for the whole list, with the fields that a kind does not use left at their defaults.
// Those defaults are not bad, so read can test the ratios of every event without looking at its
// kind.
struct Event {
    EventKind kind;
    int line;
    Ratio length{};            // Note, Rest: whole notes
    std::vector<Tone> tones;   // Note
    uint8_t channel = 0;       // Note
    bool repeat_end = false;   // Bar
    bool repeat_start = false;
    bool end_bar = false;      // |]: a repeat after it starts here
    // Bits 1 to 31 are used: an ending "1,3" is 2 + 8, or 10.
    uint32_t passes = 0;       // Ending: bit k for pass k
    Ratio ms_per_whole{};      // Tempo
    char part = 0;             // Part
};

Event event_at(EventKind kind, int line) {
    Event e{};
    e.kind = kind;
    e.line = line;
    return e;
}

// While free is true, length and numerator are 0, so code that needs a bar's length has to test
// free first.
struct Meter {
    bool free = true;  // M:none, or none given
    Ratio length{};    // of a bar, in whole notes
    // Kept apart because length is reduced: 6/8 has the length 3/4, but tuplets need the written 6
    // to see that the meter is compound.
    int numerator = 0;
};

class TuneReader {
public:
    // The tune is lines first to end - 1. The vector is held by reference and its views point into
    // the text, so both must outlive the reader.
    TuneReader(const std::vector<std::string_view>& lines, std::size_t first, std::size_t end)
        : lines_(lines), first_(first), end_(end) {}
    // On false, problem is set and tune may be partly filled, for instance with its number and
    // title.
    bool read(AbcTune& tune, AbcProblem& problem);

private:
    // Keeps the first failure and ignores later ones. It returns false so that a caller can report
    // and leave in one statement; code that drops the result sees failed_ instead.
    bool fail(int line, std::string message) {
        if (!failed_) problem_ = {line, std::move(message)};
        failed_ = true;
        return false;
    }
    bool header_field(char name, std::string_view value, int line);
    bool body_field(char name, std::string_view value, int line);
    bool directive(std::string_view text, int line);
    bool voice_field(std::string_view value, int line, bool in_header);
    bool key_field(std::string_view value, int line, bool tonic_allowed = true);
    bool meter_field(std::string_view value, int line, Meter& meter);
    bool length_field(std::string_view value, int line);
    bool tempo_field(std::string_view value, int line, Ratio& ms_per_whole, bool& given);
    bool parts_order(std::string_view value, int line);
    bool music(std::string_view text, int line);
    bool bar(std::string_view s, std::size_t& i, int line);
    bool ending(std::string_view s, std::size_t& i, int line);
    bool note(std::string_view s, std::size_t& i, int line, bool in_chord, Tone& tone, Ratio& multiplier);
    const Event* previous_sounding() const;
    bool chord(std::string_view s, std::size_t& i, int line);
    void add_sounding(Event event);
    // Before the body's first V: field, fields are the whole tune's.
    bool in_first_voice() const { return in_header_ || !voice_in_body_ || current_voice_ == first_voice_; }
    void find_first_voice();
    bool perform(AbcTune& tune);
    void perform_range(std::size_t begin, std::size_t end, struct Performance& p);

    const std::vector<std::string_view>& lines_;
    std::size_t first_, end_;
    AbcProblem problem_;
    bool failed_ = false;

    // The tune's state as its first voice reads it.
    Meter meter_;
    // Zero until L: gives a value or the K: line that ends the header picks the default, so no
    // length may be worked out before then.
    Ratio unit_{};
    bool unit_given_ = false;
    Ratio ms_per_whole_ = {2000, 1};  // 120 quarters a minute
    int key_[7] = {};                  // alteration of each letter
    // The three shifts are stored separately because a field may replace one and leave the others
    // standing; note adds them up.
    int transpose_ = 0;                // %%MIDI transpose
    int key_shift_ = 0;                // transpose=, octave=
    int clef_shift_ = 0;               // a clef's -8 or +8
    uint8_t channel_ = 0;
    // Holds until the next bar line, overlay or key field, each of which clears it. The key
    // includes the octave, so a sharp on f says nothing about F.
    std::map<int, int> bar_accidentals_;  // letter * 16 + octave -> alteration
    int broken_num_ = 3, broken_den_ = 1;  // %%MIDI ratio
    // Set by > or < and used up by the next note, chord or rest, after which it is 1 again.
    Ratio pending_factor_ = {1, 1};        // broken rhythm's share for the next note
    // How many more notes, chords or rests the tuplet covers; a chord counts once.
    int tuplet_left_ = 0;
    Ratio tuplet_factor_ = {1, 1};
    // The first voice is the one whose music comes first (a voice declared
    // for the layout alone, as an ossia staff, is not it); "" is the voice of
    // a tune without V: fields.
    std::string first_voice_;
    std::string body_voice_;  // the voice the body starts in
    std::string current_voice_;
    bool in_header_ = true;
    bool voice_in_body_ = false;
    std::string parts_;  // the header's play order, expanded
    // In the order of the text, with repeats not yet played out. perform and perform_range address
    // it by index and leave it unchanged.
    std::vector<Event> events_;
};

bool TuneReader::directive(std::string_view text, int line) {
    // %%MIDI commands that change what the first voice sounds; every other
    // directive is for typesetting or for other voices.
    text = trim(text);
    if (text.substr(0, 4) != "MIDI") return true;
    text = trim(text.substr(4));
    std::size_t space = text.find_first_of(" \t");
    const std::string command(text.substr(0, space));
    std::string_view args = space == std::string_view::npos ? std::string_view{} : trim(text.substr(space));
    // Splits off the sign, because read_number takes digits only. v is the size of the number and
    // negative its sign.
    auto number = [&](std::string_view s, int64_t& v, bool& negative) {
        std::size_t i = 0;
        negative = !s.empty() && s[0] == '-';
        if (negative || (!s.empty() && s[0] == '+')) ++i;
        return read_number(s, i, v);
    };
    // Before the arguments are looked at, so a command meant for another voice neither changes
    // anything nor fails.
    if (!in_first_voice()) return true;
    if (command == "transpose") {
        int64_t v;
        bool negative;
        // The sign has been split off, so this allows -48 to 48, four octaves either way.
        if (!number(args, v, negative) || v > 48) return fail(line, "%%MIDI transpose needs a number of semitones");
        transpose_ = static_cast<int>(negative ? -v : v);
    } else if (command == "ratio") {
        std::size_t i = 0;
        int64_t a, b;
        if (!read_number(args, i, a)) return fail(line, "%%MIDI ratio needs two numbers");
        while (i < args.size() && is_space(args[i])) ++i;
        if (!read_number(args, i, b) || a == 0 || b == 0 || a > 1000 || b > 1000)
            return fail(line, "%%MIDI ratio needs two numbers");
        broken_num_ = static_cast<int>(a);
        broken_den_ = static_cast<int>(b);
    } else if (command == "channel") {
        int64_t v;
        bool negative;
        if (!number(args, v, negative)) return fail(line, "%%MIDI channel needs a number");
        // Only the percussion channel makes a difference here; other numbers are all played on
        // channel 0.
        channel_ = v == 10 ? PERCUSSION_CHANNEL : 0;
    }
    return true;
}

bool TuneReader::meter_field(std::string_view value, int line, Meter& meter) {
    // C, C|, n/d, 2+3/8, (2+3)/8, n alone (n/1), "2/4 3/4" (the first);
    // anything else is no meter, as M:none.
    (void)line;
    std::string v = lower(trim(value));
    // Reset before parsing, so that the early returns below leave a free meter and not the one
    // before.
    meter = Meter{};
    if (v == "c" || v == "c|") v = v == "c" ? "4/4" : "2/2";
    const std::size_t space = v.find_first_of(" \t");
    if (space != std::string::npos) v.resize(space);
    std::size_t i = 0;
    int64_t numerator = 0;
    if (i < v.size() && v[i] == '(') ++i;
    for (;;) {
        int64_t part;
        if (!read_number(v, i, part)) return true;
        // "2+3/8" adds up to 5, with the denominator read once after the sum.
        numerator += part;
        if (i < v.size() && v[i] == '+') {
            ++i;
            continue;
        }
        break;
    }
    if (i < v.size() && v[i] == ')') ++i;
    int64_t denominator = 1;
    if (i < v.size() && v[i] == '/') {
        ++i;
        if (!read_number(v, i, denominator) || denominator == 0) return true;
    }
    // The whole word has to be used up; with anything left over, the meter stays free. The bound
    // also keeps the numerator within an int.
    if (i != v.size() || numerator == 0 || numerator > 1000) return true;
    meter.free = false;
    // The length is reduced, the numerator is not: 6/8 stores 3/4 and 6.
    meter.length = make(numerator, denominator);
    meter.numerator = static_cast<int>(numerator);
    return true;
}

// Changes the notes that follow and not those before, since an event's length is multiplied by the
// unit as it is read.
bool TuneReader::length_field(std::string_view value, int line) {
    std::size_t i = 0;
    value = trim(value);
    int64_t num, den = 1;
    if (!read_number(value, i, num)) return fail(line, "the unit length L:" + std::string(value) + " is not understood");
    if (i < value.size() && value[i] == '/') {
        ++i;
        if (!read_number(value, i, den) || den == 0)
            return fail(line, "the unit length L:" + std::string(value) + " is not understood");
    }
    // Text after the fraction and a length of 0 are refused, unlike in a meter, where they mean
    // that there is none.
    if (trim(value.substr(i)).size() != 0 || num == 0)
        return fail(line, "the unit length L:" + std::string(value) + " is not understood");
    unit_ = make(num, den);
    // Stops the K: line from putting the default in place of this value.
    unit_given_ = true;
    return true;
}

// Success with given false means that the field held no tempo; ms_per_whole is then untouched.
// That lets the header pass its current tempo in directly.
bool TuneReader::tempo_field(std::string_view value, int line, Ratio& ms_per_whole, bool& given) {
    // Q:1/4=120, Q:3/8=60, Q:1/8 3/8=40 (beats added up), Q:"Allegro" 1/4=120,
    // Q:1/4=ca. 80, Q:"Allegro" (no tempo), Q:120 (quarters a minute, as
    // abc2midi reads the old form).
    std::string v;
    // Quoted text is dropped first, so that digits or an = inside a title are not taken for the
    // rate.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '"') {
            const std::size_t close = value.find('"', i + 1);
            if (close == std::string_view::npos) return fail(line, "a text in Q: is not closed");
            i = close;
            continue;
        }
        v += value[i];
    }
    std::string_view s = trim(v);
    given = false;
    if (s.empty()) return true;
    const std::size_t equals = s.find('=');
    // For a rate without a beat, a quarter; when there is an =, it is replaced by the sum of the
    // beats written before it.
    Ratio beat{1, 4};
    std::string_view rate = s;
    if (equals != std::string_view::npos) {
        std::string_view beats = trim(s.substr(0, equals));
        rate = trim(s.substr(equals + 1));
        std::size_t i = 0;
        beat = {0, 1};
        while (i < beats.size()) {
            while (i < beats.size() && is_space(beats[i])) ++i;
            int64_t num, den = 1;
            if (!read_number(beats, i, num)) return fail(line, "the tempo Q:" + std::string(value) + " is not understood");
            if (i < beats.size() && beats[i] == '/') {
                ++i;
                if (!read_number(beats, i, den) || den == 0)
                    return fail(line, "the tempo Q:" + std::string(value) + " is not understood");
            }
            beat = beat + make(num, den);
        }
        if (beat.n == 0) return fail(line, "the tempo Q:" + std::string(value) + " is not understood");
    }
    // The first number of the rate ("ca. 80" is 80).
    std::size_t i = 0;
    while (i < rate.size() && !is_digit(rate[i])) ++i;
    int64_t per_minute;
    if (!read_number(rate, i, per_minute) || per_minute == 0)
        return fail(line, "the tempo Q:" + std::string(value) + " is not understood");
    // For Q:3/8=60 a minute holds 45/2 whole notes, so one lasts 8000/3 ms, kept exact. For Q:1/8
    // 3/8=40 the beat is 1/2, and a whole note lasts 3000 ms.
    ms_per_whole = whole(60000) / (beat * whole(per_minute));
    given = true;
    return true;
}

// Reads a tonic and mode first, then accidentals, clef and shifts in whatever order they come. V:
// fields use it with tonic_allowed false, so that their first word is not taken for a key. The
// results are gathered in locals and stored at the end, once the whole value has been understood.
bool TuneReader::key_field(std::string_view value, int line, bool tonic_allowed) {
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < value.size();) {
        while (i < value.size() && is_space(value[i])) ++i;
        const std::size_t start = i;
        while (i < value.size() && !is_space(value[i])) ++i;
        if (i > start) words.push_back(value.substr(start, i - start));
    }
    std::size_t w = 0;
    int shift = 0;
    bool shift_given = false;
    // Empty when no clef is named, which is different from a clef that sets no octave (0).
    std::optional<int> clef_octave;
    bool has_tonic = false;
    int fifths = 0;
    bool explicit_only = false;
    if (tonic_allowed && w < words.size()) {
        std::string_view first = words[w];
        const std::string low = lower(first);
        if (low == "none") {
            has_tonic = true;
            ++w;
        } else if (low == "hp") {
            // The Highland bagpipe: F and C sharp, G natural.
            has_tonic = true;
            fifths = 2;
            ++w;
        } else if (letter_index(first[0]) >= 0 && std::isupper(static_cast<unsigned char>(first[0]))) {
            // The letter has to be upper case, because a clef word such as bass or alto can stand
            // here with no key before it.
            has_tonic = true;
            const int letter = letter_index(first[0]);
            fifths = LETTER_FIFTHS[letter];
            std::size_t i = 1;
            // A sharp on the tonic is seven steps up the circle of fifths: F# is -1 + 7, six
            // sharps, and Bb is 5 - 7, two flats.
            if (i < first.size() && first[i] == '#') fifths += 7, ++i;
            else if (i < first.size() && first[i] == 'b') fifths -= 7, ++i;
            std::string_view rest = first.substr(i);
            const std::size_t glued = rest.find_first_of("^_=");
            if (glued != std::string_view::npos) {
                // Accidentals written onto the tonic, as in D^c, become the next word, and the
                // loop over the rest reads them like any other. first and rest view the field's
                // text and not the vector, so the insertion does not disturb them.
                words.insert(words.begin() + static_cast<std::ptrdiff_t>(w) + 1, rest.substr(glued));
                rest = rest.substr(0, glued);
            }
            std::string mode = lower(rest);
            ++w;
            if (mode.empty() && w < words.size()) {
                // The mode may be a word of its own, as in "D minor". The entry "m" matches a
                // whole range of words, so one with an = in it, such as middle=d, is left for the
                // settings below.
                const std::string next = lower(words[w]);
                static constexpr const char* MODES[] = {"maj", "min", "ion", "dor", "phr", "lyd", "mix", "aeo", "loc", "exp", "m"};
                for (const char* m : MODES)
                    if (next.rfind(m, 0) == 0 && next.find('=') == std::string::npos) {
                        mode = next;
                        ++w;
                        break;
                    }
            }
            // The tonic then adds no sharps or flats, and the accidentals that follow make up the
            // whole signature.
            if (mode == "exp") explicit_only = true, mode.clear();
            // Three letters tell the modes apart, so "dor" and "dorian" are the same. A lone "m"
            // is compared in full.
            const std::string m3 = mode.substr(0, 3);
            if (mode.empty() || m3 == "maj" || m3 == "ion") {
            } else if (mode == "m" || m3 == "min" || m3 == "aeo") {
                // A mode shares the signature of a major key some fifths away: A minor is 3 - 3,
                // nothing, and E dorian is 4 - 2, two sharps.
                fifths -= 3;
            } else if (m3 == "mix") {
                fifths -= 1;
            } else if (m3 == "dor") {
                fifths -= 2;
            } else if (m3 == "phr") {
                fifths -= 4;
            } else if (m3 == "loc") {
                fifths -= 5;
            } else if (m3 == "lyd") {
                fifths += 1;
            } else {
                return fail(line, "the key K:" + std::string(value) + " is not understood");
            }
            if (fifths > 7 || fifths < -7)
                return fail(line, "the key K:" + std::string(value) + " needs more than 7 sharps or flats");
        }
    }
    int key[7] = {};
    if (!explicit_only)
        for (int k = 0; k < 7 && k < (fifths < 0 ? -fifths : fifths); ++k) {
            // With one flat, k = 0 takes SHARP_ORDER[6], which is B, and sets it to -1.
            const int step = fifths > 0 ? SHARP_ORDER[k] : SHARP_ORDER[6 - k];
            key[step] = fifths > 0 ? 1 : -1;
        }
    bool accidentals = false;
    for (; w < words.size(); ++w) {
        std::string_view word = words[w];
        if (word[0] == '^' || word[0] == '_' || word[0] == '=') {
            std::size_t i = 0;
            while (i < word.size()) {
                int alter = 0;
                bool any = false;
                while (i < word.size() && (word[i] == '^' || word[i] == '_' || word[i] == '=')) {
                    alter += word[i] == '^' ? 1 : word[i] == '_' ? -1 : 0;
                    any = true;
                    ++i;
                }
                if (!any || i >= word.size() || !is_note_letter(word[i]))
                    return fail(line, "the key K:" + std::string(value) + " is not understood");
                // Replaces what the signature gave this letter: K:D =c leaves F sharp and makes C
                // natural. Several may be joined in one word, as in ^f_b.
                key[letter_index(word[i])] = alter;
                ++i;
                while (i < word.size() && (word[i] == '\'' || word[i] == ',')) ++i;  // octave marks say nothing here
            }
            accidentals = true;
            continue;
        }
        const std::string low = lower(word);
        const std::size_t equals = low.find('=');
        const std::string name = equals == std::string::npos ? std::string{} : low.substr(0, equals);
        // A clef may be a bare word or follow clef=. Settings with another name leave this empty,
        // match no clef and are passed over without an error.
        std::string clef = equals == std::string::npos ? low : name == "clef" ? low.substr(equals + 1) : std::string{};
        if (name == "transpose" || name == "octave") {
            std::string_view number = std::string_view(low).substr(equals + 1);
            std::size_t i = 0;
            const bool negative = !number.empty() && number[0] == '-';
            if (negative || (!number.empty() && number[0] == '+')) ++i;
            int64_t v;
            if (!read_number(number, i, v) || v > 48) return fail(line, "K: " + std::string(word) + " needs a number");
            // octave=-1 counts as -12 semitones, and it adds to a transpose= in the same field.
            shift += static_cast<int>((negative ? -v : v) * (name == "octave" ? 12 : 1));
            shift_given = true;
            continue;
        }
        // A clef: one with -8 or +8 sounds an octave away.
        static constexpr const char* CLEFS[] = {"treble", "bass", "alto", "tenor", "baritone", "perc", "none"};
        bool is_clef = false;
        for (const char* c : CLEFS) is_clef = is_clef || clef.rfind(c, 0) == 0;
        if (is_clef) {
            // A clef without a suffix still gives 0, which lets a V: field undo an earlier octave
            // clef.
            clef_octave = 0;
            if (clef.size() > 2 && clef.substr(clef.size() - 2) == "-8") clef_octave = -12;
            if (clef.size() > 2 && clef.substr(clef.size() - 2) == "+8") clef_octave = 12;
        }
    }
    // A field that names neither, such as K:clef=bass, leaves the signature alone. Accidentals
    // without a tonic replace it as a whole, with naturals for the other letters.
    if (has_tonic || accidentals) std::copy(std::begin(key), std::end(key), std::begin(key_));
    if (shift_given) key_shift_ = shift;
    // As abc2midi has it: a voice's clef sets the octave, a key's clef only
    // when it names one.
    if (clef_octave && (!tonic_allowed || *clef_octave != 0)) clef_shift_ = *clef_octave;
    bar_accidentals_.clear();
    return true;
}

// Writes the order out in full: "A(BC)2" becomes ABCBC. parts_ changes only when the whole value
// is understood.
bool TuneReader::parts_order(std::string_view value, int line) {
    // Letters, each or a group in parentheses followed by how often it plays.
    std::string out;
    std::vector<std::size_t> groups;
    std::size_t i = 0;
    // Where the piece begins that a number would repeat, or npos when there is none, as at the
    // start, after an opening parenthesis or after another number.
    std::size_t last_start = std::string::npos;
    while (i < value.size()) {
        const char c = value[i];
        if (c >= 'A' && c <= 'Z') {
            last_start = out.size();
            out += c;
            ++i;
        } else if (c == '(') {
            groups.push_back(out.size());
            ++i;
            last_start = std::string::npos;
        } else if (c == ')') {
            if (groups.empty()) return fail(line, "the parts P:" + std::string(value) + " are not understood");
            last_start = groups.back();
            groups.pop_back();
            ++i;
        } else if (is_digit(c)) {
            int64_t times;
            read_number(value, i, times);
            if (last_start == std::string::npos || times == 0 || times > 100)
                return fail(line, "the parts P:" + std::string(value) + " are not understood");
            const std::string piece = out.substr(last_start);
            // Counts from 1, since the piece stands in out once already.
            for (int64_t t = 1; t < times; ++t) out += piece;
            // Checked after each repetition, so that nested groups cannot multiply the order
            // without end.
            if (out.size() > 10000) return fail(line, "the parts P:" + std::string(value) + " play too often");
            last_start = std::string::npos;
        } else if (c == '.' || is_space(c)) {
            ++i;
        } else {
            return fail(line, "the parts P:" + std::string(value) + " are not understood");
        }
    }
    parts_ = out;
    return true;
}

// Switches the current voice. Its settings are used just for the first voice, so first_voice_ must
// be known by now, even for the header's V: lines.
bool TuneReader::voice_field(std::string_view value, int line, bool in_header) {
    value = trim(value);
    std::size_t end = 0;
    while (end < value.size() && !is_space(value[end]) && value[end] != ']') ++end;
    const std::string id(value.substr(0, end));
    if (id.empty()) return fail(line, "V: needs a voice name");
    // Stays true from the body's first V: on; until then in_first_voice takes the body for the
    // first voice's music.
    voice_in_body_ = voice_in_body_ || !in_header;
    current_voice_ = id;
    if (current_voice_ == first_voice_ && end < value.size()) {
        // The voice's clef, octave= and transpose= as a K: field has them.
        if (!key_field(value.substr(end), line, false)) return false;
    }
    return true;
}

bool TuneReader::header_field(char name, std::string_view value, int line) {
    switch (name) {
        case 'T': return true;
        case 'M': return meter_field(value, line, meter_);
        case 'L': return length_field(value, line);
        case 'Q': {
            bool given;
            // given is not needed: a field without a tempo leaves ms_per_whole_ as it was.
            return tempo_field(value, line, ms_per_whole_, given);
        }
        case 'V': return voice_field(value, line, true);
        case 'P': {
            // An order of parts; anything else (P:March) names the tune's part.
            const bool failed_before = failed_;
            // Failing to read an order is no error here, so the failure that parts_order recorded
            // is taken back, along with an order from an earlier P: line. An older failure of
            // another kind is left standing.
            if (!parts_order(value, line) && !failed_before) {
                failed_ = false;
                problem_ = {};
                parts_.clear();
            }
            return !failed_;
        }
        case 'm': return fail(line, "macros (m:) are not supported");
        default: return true;  // information for the reader, lyrics, symbols
    }
}

bool TuneReader::body_field(char name, std::string_view value, int line) {
    // Ahead of the test for the first voice, since a V: field is what leads back to it.
    if (name == 'V') return voice_field(value, line, false);
    if (name == 'm') return fail(line, "macros (m:) are not supported");
    if (!in_first_voice()) return true;
    switch (name) {
        case 'K': return key_field(value, line);
        case 'M': return meter_field(value, line, meter_);
        case 'L': return length_field(value, line);
        case 'Q': {
            Ratio tempo;
            bool given;
            if (!tempo_field(value, line, tempo, given)) return false;
            // In the body a tempo becomes an event and not a setting: where it falls in time
            // depends on the repeats and parts, which are worked out later.
            if (given) {
                Event e = event_at(EventKind::Tempo, line);
                e.ms_per_whole = tempo;
                events_.push_back(e);
            }
            return true;
        }
        case 'P': {
            value = trim(value);
            if (!value.empty() && value[0] >= 'A' && value[0] <= 'Z')
            {
                Event e = event_at(EventKind::Part, line);
                e.part = value[0];
                events_.push_back(e);
            }
            return true;
        }
        default: return true;
    }
}

// Called with i at a digit. "1,3" sets bits 1 and 3, and "1-3" sets bits 1 to 3.
bool TuneReader::ending(std::string_view s, std::size_t& i, int line) {
    uint32_t passes = 0;
    for (;;) {
        int64_t from, to;
        if (!read_number(s, i, from)) break;
        to = from;
        // The dash is taken only with a digit after it, as is a comma or dot below; otherwise it
        // is left for music to read.
        if (i + 1 < s.size() && s[i] == '-' && is_digit(s[i + 1])) {
            ++i;
            read_number(s, i, to);
        }
        // Pass 31 is the last one that has a bit in the 32-bit mask.
        if (from < 1 || to > 31 || to < from) return fail(line, "an ending for pass " + std::to_string(to) + " is not supported");
        for (int64_t k = from; k <= to; ++k) passes |= 1u << k;
        if (i + 1 < s.size() && (s[i] == ',' || s[i] == '.') && is_digit(s[i + 1])) {
            ++i;
            continue;
        }
        break;
    }
    Event e = event_at(EventKind::Ending, line);
    e.passes = passes;
    events_.push_back(e);
    return true;
}

// Reads a bar line by counting the colons and strokes, so ":|:", ":||:" and "|]" need no table.
// music calls it at a bracket, stroke or colon, and at least that character is used up, so its
// loop moves on.
bool TuneReader::bar(std::string_view s, std::size_t& i, int line) {
    Event e = event_at(EventKind::Bar, line);
    std::size_t j = i;
    bool thick_start = false;
    if (s[j] == '[') thick_start = true, ++j;  // [| or [|]
    int colons_before = 0, pipes = 0, colons_after = 0;
    while (j < s.size() && s[j] == ':') ++colons_before, ++j;
    while (j < s.size() && s[j] == '|') ++pipes, ++j;
    const bool closing_bracket = pipes > 0 && j < s.size() && s[j] == ']';
    if (closing_bracket) ++j;
    while (j < s.size() && s[j] == ':') ++colons_after, ++j;
    // In "::" both colons have been counted as standing before the stroke.
    if (pipes == 0) {
        if (colons_before >= 2) {
            e.repeat_end = e.repeat_start = true;  // ::
        }
        // A lone colon: a dashed bar line.
    } else {
        e.repeat_end = colons_before > 0;
        e.repeat_start = colons_after > 0;
        // In "[|]" the bracket belongs to the opening one, so that bar line does not end a
        // section.
        e.end_bar = closing_bracket && !thick_start;
    }
    i = j;
    // Accidentals last for a bar. Ties across the line do not need them, as note takes the pitch
    // from the tied tone.
    bar_accidentals_.clear();
    events_.push_back(e);
    // An ending that follows at once: |1 :|2 |[1
    if (i < s.size() && is_digit(s[i])) return ending(s, i, line);
    // The digit is tested before the bracket is taken, so a chord right after the bar line, as in
    // |[CEG], is left alone.
    if (i + 1 < s.size() && s[i] == '[' && is_digit(s[i + 1])) {
        ++i;
        return ending(s, i, line);
    }
    return true;
}

// Reads one pitch with its accidentals, octave marks and length, and leaves it to the caller to
// add the event: chord gathers several tones into one. An accidental is also noted for the rest of
// the bar.
bool TuneReader::note(std::string_view s, std::size_t& i, int line, bool in_chord, Tone& tone, Ratio& multiplier) {
    int alter = 0;
    bool explicit_alter = false;
    while (i < s.size() && (s[i] == '^' || s[i] == '_' || s[i] == '=')) {
        alter += s[i] == '^' ? 1 : s[i] == '_' ? -1 : 0;
        explicit_alter = true;
        ++i;
    }
    if (explicit_alter && i < s.size() && (s[i] == '/' || is_digit(s[i])))
        return fail(line, "microtones are not supported");
    if (i >= s.size() || !is_note_letter(s[i])) return fail(line, "an accidental without a note");
    const int letter = letter_index(s[i]);
    // Capitals are in the octave of middle C: C comes to 12 * 5 + 0, or 60, and c to 72.
    int octave = std::islower(static_cast<unsigned char>(s[i])) ? 5 : 4;
    ++i;
    while (i < s.size() && (s[i] == '\'' || s[i] == ',')) octave += s[i++] == '\'' ? 1 : -1;
    multiplier = read_multiplier(s, i);
    tone.tie = false;
    // In a chord a tie belongs to the tone before it. Outside one, music reads the dash and ties
    // the whole last note.
    if (in_chord && i < s.size() && s[i] == '-') {
        tone.tie = true;
        ++i;
        if (i < s.size() && (s[i] == '\'' || s[i] == ',')) ++i;  // the tie's direction
    }
    // Adding 4 moves octaves -4 to 11 onto 0 to 15, the sixteen places that a letter has here.
    const int where = letter * 16 + (octave + 4);
    int pitch = 12 * (octave + 1) + NATURAL[letter];
    if (explicit_alter) {
        bar_accidentals_[where] = alter;
        pitch += alter;
    } else {
        // A tie carries the pitch across the bar line; then the bar's
        // accidentals; then the key.
        if (const Event* before = previous_sounding())
            for (const Tone& t : before->tones)
                if (t.tie && t.where == where) {
                    // The tied pitch already holds its accidental and the shifts, so it is taken
                    // as it is and nothing is added.
                    tone.pitch = t.pitch;
                    tone.where = where;
                    return true;
                }
        auto it = bar_accidentals_.find(where);
        // The test is whether there is an entry, not whether it is nonzero: a natural is stored as
        // 0 and must override the key.
        pitch += it != bar_accidentals_.end() ? it->second : key_[letter];
    }
    tone.pitch = pitch + transpose_ + key_shift_ + clef_shift_;
    tone.where = where;
    return true;
}

// Looks back across bar lines and endings, so that a tie can reach over them, but not past an
// overlay, whose music starts afresh. The pointer goes into events_ and is good until the next
// event is added.
const Event* TuneReader::previous_sounding() const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
        if (it->kind == EventKind::Note || it->kind == EventKind::Rest) return &*it;
        if (it->kind == EventKind::Overlay) return nullptr;
    }
    return nullptr;
}

// The one way in for notes, chords and rests, so that each uses up a waiting broken rhythm and one
// place of a tuplet. In a triplet an eighth is 1/8 * 2/3, or 1/12.
void TuneReader::add_sounding(Event event) {
    event.length = event.length * pending_factor_;
    pending_factor_ = {1, 1};
    if (tuplet_left_ > 0) {
        event.length = event.length * tuplet_factor_;
        --tuplet_left_;
    }
    events_.push_back(std::move(event));
}

bool TuneReader::chord(std::string_view s, std::size_t& i, int line) {
    ++i;  // [
    Event e = event_at(EventKind::Note, line);
    e.channel = channel_;
    std::vector<int> where;
    Ratio first_multiplier{};
    while (i < s.size() && s[i] != ']') {
        const char c = s[i];
        if (is_space(c) || c == '.' || c == '~' || c == '(' || c == ')' || (is_decoration_letter(c) && !is_note_letter(c))) {
            ++i;
            continue;
        }
        if (c == '!' || c == '+') {
            const std::size_t close = s.find(c, i + 1);
            if (close == std::string_view::npos) return fail(line, "a decoration in a chord is not closed");
            i = close + 1;
            continue;
        }
        if (c == '"') {
            const std::size_t close = s.find('"', i + 1);
            if (close == std::string_view::npos) return fail(line, "a chord symbol or annotation is not closed");
            i = close + 1;
            continue;
        }
        // Leaves the loop without a closing bracket, so the test after it reports the chord.
        if (c == '|') break;  // a bar line: the chord was never closed
        if (c != '^' && c != '_' && c != '=' && !is_note_letter(c))
            return fail(line, std::string("'") + c + "' in a chord is not understood");
        Tone tone{};
        Ratio multiplier;
        if (!note(s, i, line, true, tone, multiplier)) return false;
        // The first tone's length stands for the chord; those of later tones are read past but not
        // used.
        if (e.tones.empty()) first_multiplier = multiplier;
        e.tones.push_back(tone);
    }
    if (i >= s.size() || s[i] != ']') return fail(line, "a chord is not closed with ]");
    ++i;  // ]
    // An empty pair of brackets adds no event and uses up no place in a tuplet.
    if (e.tones.empty()) return true;
    const Ratio outer = read_multiplier(s, i);
    // With a unit of 1/8, [C2E]3 lasts 1/8 * 2 * 3, or 3/4.
    e.length = unit_ * first_multiplier * outer;
    add_sounding(std::move(e));
    return true;
}

// Walks along one line of music, choosing a branch by the character at i. A branch moves i on or
// returns. Voice, key, meter, tuplets and waiting rhythms live in the members, so they carry over
// from line to line.
bool TuneReader::music(std::string_view s, int line) {
    std::size_t i = 0;
    // Stops at a bar line, unlike previous_sounding: a dash or a broken rhythm changes a note in
    // its own bar or none.
    auto last_sounding = [&]() -> Event* {
        for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
            if (it->kind == EventKind::Note || it->kind == EventKind::Rest) return &*it;
            if (it->kind == EventKind::Bar || it->kind == EventKind::Ending || it->kind == EventKind::Overlay) return nullptr;
        }
        return nullptr;
    };
    while (i < s.size() && !failed_) {
        const char c = s[i];
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (c == '%') break;
        if (!in_first_voice()) {
            // Only an inline voice change matters in another voice's music.
            const std::size_t at = s.find("[V:", i);
            if (at == std::string_view::npos) break;
            const std::size_t close = s.find(']', at);
            if (close == std::string_view::npos) return fail(line, "an inline field is not closed with ]");
            // The new voice may be the first one, in which case the rest of the line is read as
            // its music.
            if (!voice_field(s.substr(at + 3, close - at - 3), line, false)) return false;
            i = close + 1;
            continue;
        }
        if (is_space(c) || c == '\\' || c == '`' || c == '$' || c == '*' || c == ')') {
            ++i;
        } else if (c == '"') {
            const std::size_t close = s.find('"', i + 1);
            if (close == std::string_view::npos) return fail(line, "a chord symbol or annotation is not closed");
            i = close + 1;
        } else if (c == '!' || c == '+') {
            // A decoration !trill! or +trill+; a lone ! is an old line break.
            std::size_t close = i + 1;
            while (close < s.size() && s[close] != c && !is_space(s[close]) && s[close] != '|') ++close;
            // Without a closing mark before a space or bar line, the mark alone is skipped and
            // what follows is read as music.
            i = close < s.size() && s[close] == c ? close + 1 : i + 1;
        } else if (c == '{') {
            // Grace notes are left out: they make no event and take no time from their neighbours.
            const std::size_t close = s.find('}', i);
            if (close == std::string_view::npos) return fail(line, "grace notes are not closed with }");
            i = close + 1;
        } else if (c == '.' && next == '|') {
            ++i;
            if (!bar(s, i, line)) return false;
        } else if (c == '(' && is_digit(next)) {
            ++i;
            // For (p:q:r, a q or r of 0 means that it was not written, and the defaults below
            // apply.
            int64_t p, q = 0, r = 0;
            read_number(s, i, p);
            if (i < s.size() && s[i] == ':') {
                ++i;
                read_number(s, i, q);
                if (i < s.size() && s[i] == ':') {
                    ++i;
                    read_number(s, i, r);
                }
            }
            if (p < 2 || p > 9) return fail(line, "the tuplet (" + std::to_string(p) + " is not supported");
            if (q == 0) {
                // 6/8, 9/8 and 12/8 count as compound, 3/4 does not. This decides tuplets of 5, 7
                // and 9, whose table entries are 0: (5 plays in the time of 3 in 6/8 and of 2 in
                // 4/4.
                const bool compound = !meter_.free && meter_.numerator % 3 == 0 && meter_.numerator > 3;
                static constexpr int IN_THE_TIME_OF[10] = {0, 0, 3, 2, 3, 0, 2, 0, 3, 0};
                q = IN_THE_TIME_OF[p] != 0 ? IN_THE_TIME_OF[p] : compound ? 3 : 2;
            }
            // Without an r the tuplet covers p notes. A tuplet still running is replaced, not
            // nested.
            tuplet_left_ = static_cast<int>(r == 0 ? p : r);
            tuplet_factor_ = make(q, p);
        } else if (c == '(' && next == '&') {
            return fail(line, "a voice overlay across bar lines ((& ... &)) is not supported");
        } else if (c == '(') {
            ++i;  // a slur, perhaps with its direction: (' (,
            if (i < s.size() && (s[i] == '\'' || s[i] == ',')) ++i;
        } else if (c == '&') {
            if (next == ')') return fail(line, "a voice overlay across bar lines ((& ... &)) is not supported");
            events_.push_back(event_at(EventKind::Overlay, line));
            bar_accidentals_.clear();
            ++i;
        } else if (c == '-') {
            if (Event* e = last_sounding(); e && e->kind == EventKind::Note) {
                // A dash after a chord ties all of its tones, so those already tied inside it do
                // not change.
                for (Tone& t : e->tones) t.tie = true;
            }
            ++i;
            if (i < s.size() && (s[i] == '\'' || s[i] == ',')) ++i;  // the tie's direction
        } else if (c == '>' || c == '<') {
            int count = 0;
            while (i < s.size() && s[i] == c) ++count, ++i;
            if (count > 3) return fail(line, "a broken rhythm of more than three " + std::string(1, c) + " is not supported");
            Event* e = last_sounding();
            if (!e) return fail(line, "a broken rhythm " + std::string(1, c) + " without a note before it");
            Ratio longer, shorter;
            if (count == 1) {
                // The two factors add up to 2, so the pair keeps its length. With the ratio 3:1
                // they are 3/2 and 1/2.
                longer = make(2 * broken_num_, broken_num_ + broken_den_);
                shorter = make(2 * broken_den_, broken_num_ + broken_den_);
            } else {
                // Two marks give 7/4 and 1/4, three give 15/8 and 1/8; %%MIDI ratio has no part in
                // these.
                const int64_t den = int64_t{1} << count;
                longer = make(2 * den - 1, den);
                shorter = make(1, den);
            }
            // The note before is already in the list and is changed there; the note after is not
            // yet read, so its factor waits in pending_factor_.
            e->length = e->length * (c == '>' ? longer : shorter);
            pending_factor_ = c == '>' ? shorter : longer;
        } else if (c == '[' && std::isalpha(static_cast<unsigned char>(next)) && i + 2 < s.size() && s[i + 2] == ':') {
            const std::size_t close = s.find(']', i);
            if (close == std::string_view::npos) return fail(line, "an inline field is not closed with ]");
            // An inline field such as [M:3/4] acts as the same field on a line of its own, from
            // this point of the line on.
            if (!body_field(next, s.substr(i + 3, close - i - 3), line)) return false;
            i = close + 1;
        } else if (c == '[' && is_digit(next)) {
            ++i;
            if (!ending(s, i, line)) return false;
        } else if (c == '[' && next == '"') {
            return fail(line, "an ending with a text label is not supported");
        } else if (c == '[' && next == '|') {
            if (!bar(s, i, line)) return false;
        } else if (c == '[') {
            if (!chord(s, i, line)) return false;
        } else if (c == '|' || c == ':') {
            if (!bar(s, i, line)) return false;
        } else if (c == ']') {
            ++i;
        } else if (c == '^' || c == '_' || c == '=' || is_note_letter(c)) {
            Event e = event_at(EventKind::Note, line);
            e.channel = channel_;
            Tone tone{};
            Ratio multiplier;
            if (!note(s, i, line, false, tone, multiplier)) return false;
            e.tones.push_back(tone);
            e.length = unit_ * multiplier;
            add_sounding(std::move(e));
        } else if (c == 'z' || c == 'x') {
            ++i;
            Event e = event_at(EventKind::Rest, line);
            e.length = unit_ * read_multiplier(s, i);
            add_sounding(std::move(e));
        } else if (c == 'Z' || c == 'X') {
            ++i;
            int64_t bars = 1;
            read_number(s, i, bars);
            // Without a meter, a bar of 4/4 (as abc2midi counts it).
            Event e = event_at(EventKind::Rest, line);
            // Z4 in 3/4 lasts 3 whole notes, by the meter in force at this point.
            e.length = (meter_.free ? Ratio{1, 1} : meter_.length) * whole(bars);
            add_sounding(std::move(e));
        } else if (c == 'y') {
            ++i;
            int64_t ignored;
            // A number after the spacer is its width, so it is passed over and takes no time.
            read_number(s, i, ignored);
        } else if (c == '~' || c == '.' || is_decoration_letter(c)) {
            ++i;
        } else {
            return fail(line, std::string("'") + c + "' is not understood here");
        }
    }
    return !failed_;
}

// A stretch of one tempo: from `position` (whole notes), which falls at `ms`.
struct TempoSegment {
    // Storing the time at which the segment begins lets ms_at work from one segment without adding
    // up those before it.
    Ratio position, ms, ms_per_whole;
};

// The state of playing, shared by all calls of perform_range for a tune, so that time, tempo and
// ties run on from one part into the next.
struct Performance {
    Ratio position{};                    // whole notes from the start
    std::vector<TempoSegment> tempos;    // in order of position
    Ratio bar_start{};
    Ratio main_end{};
    bool in_overlay = false;
    // Holds an index and not a pointer, as notes may move when it grows.
    std::map<int, std::size_t> open_ties;  // pitch -> note still held by a tie
    std::vector<MidiNote> notes;
    bool bad = false;  // a time too fine to count

    // An overlay goes back within its bar, so a time may fall before the
    // last change of tempo.
    Ratio ms_at(Ratio pos) const {
        // Searches from the latest segment back and settles for the first one at the latest, so
        // tempos must not be empty; perform puts one in at position 0. If a whole note takes 2000
        // ms up to position 1 and 1000 ms after it, position 3/2 falls at 2500 ms.
        auto it = tempos.rbegin();
        while (it + 1 != tempos.rend() && pos < it->position) ++it;
        return it->ms + (pos - it->position) * it->ms_per_whole;
    }
    // A tempo change in an overlay is the main voice's business.
    void change_tempo(Ratio ms_per_whole) {
        if (in_overlay) return;
        // Equal fractions, compared by cross-multiplying. A second tempo at the same place
        // replaces the first, so no segment of zero length is left behind.
        if (tempos.back().position.n * position.d == position.n * tempos.back().position.d)
            tempos.back().ms_per_whole = ms_per_whole;
        else
            tempos.push_back({position, ms_at(position), ms_per_whole});
    }
};

// Plays events begin to end - 1 from p.position on. A repeat moves i back while the position keeps
// growing, so the notes of the second pass come after those of the first. repeat_from and pass
// describe the section being played and start anew with each call.
void TuneReader::perform_range(std::size_t begin, std::size_t end, Performance& p) {
    std::size_t repeat_from = begin;
    int pass = 1;
    // Whether the section that the repeat at `at` closes has an ending for
    // pass k: one before it, or one of the endings that follow it, each
    // closed by a repeat of its own (|1 .. :|2 .. :|3 ..).
    auto has_ending = [&](std::size_t at, int k) {
        for (std::size_t j = repeat_from; j < at; ++j)
            if (events_[j].kind == EventKind::Ending && (events_[j].passes & (1u << k))) return true;
        // A sign that also opens a repeat starts a new section, so endings after it belong to that
        // one.
        if (events_[at].repeat_start) return false;
        std::size_t j = at + 1;
        while (j < end && events_[j].kind == EventKind::Ending) {
            if (events_[j].passes & (1u << k)) return true;
            ++j;
            while (j < end && !(events_[j].kind == EventKind::Bar &&
                                (events_[j].repeat_end || events_[j].repeat_start || events_[j].end_bar)))
                ++j;
            // The chain goes on only if this ending closes with a repeat of its own; any other
            // close makes it the last.
            if (j >= end || !events_[j].repeat_end || events_[j].repeat_start) return false;
            ++j;
        }
        return false;
    };
    std::size_t i = begin;
    // The limit on notes stops a long play order early, and what has been played up to then is
    // kept.
    while (i < end && !p.bad && p.notes.size() < MAX_PERFORMED_NOTES) {
        const Event& e = events_[i];
        switch (e.kind) {
            case EventKind::Note:
            case EventKind::Rest: {
                const Ratio start = p.position, stop = p.position + e.length;
                // The time is tested as well as the position, since multiplying by the tempo can
                // overflow where the position still fits.
                p.bad = p.bad || stop.bad || p.ms_at(stop).bad;
                // Built anew for each note or rest, so a tie that the next one does not take up
                // ends there. A rest has no tones and so ends them all.
                std::map<int, std::size_t> still_open;
                for (const Tone& t : e.tones) {
                    auto open = p.open_ties.find(t.pitch);
                    std::size_t index;
                    if (open != p.open_ties.end()) {
                        index = open->second;
                        // The tied tone makes no new note; the one that began the tie is made
                        // longer. This goes on through a chain of ties, as the index is passed
                        // along.
                        p.notes[index].end = to_units(p.ms_at(stop));
                    } else {
                        const MidiTime a = to_units(p.ms_at(start)), b = to_units(p.ms_at(stop));
                        index = p.notes.size();
                        p.notes.push_back({a, b, static_cast<uint8_t>(std::clamp(t.pitch, 0, 127)), e.channel});
                    }
                    if (t.tie) still_open[t.pitch] = index;
                }
                p.open_ties.swap(still_open);
                p.position = stop;
                ++i;
                break;
            }
            case EventKind::Tempo:
                p.change_tempo(e.ms_per_whole);
                ++i;
                break;
            case EventKind::Overlay:
                // Only the first overlay of a bar saves where the main voice ended; at a second
                // one the position is already that of an overlay.
                if (!p.in_overlay) p.main_end = p.position;
                p.in_overlay = true;
                p.position = p.bar_start;
                ++i;
                break;
            case EventKind::Part: ++i; break;
            case EventKind::Ending:
                if (e.passes & (1u << pass)) {
                    ++i;
                    break;
                }
                // Not this pass: on to the next ending, or past the repeat
                // that closes this one, or to where the section ends.
                ++i;
                while (i < end) {
                    const Event& s = events_[i];
                    if (s.kind == EventKind::Ending) break;
                    if (s.kind == EventKind::Bar && s.repeat_end) {
                        // A sign that closes one repeat and opens another is passed here without
                        // reaching the Bar case, so the new section has to be started in this
                        // place.
                        if (s.repeat_start) repeat_from = i + 1, pass = 1;
                        ++i;
                        break;
                    }
                    // Left for the main loop, which starts the new section when it comes to this
                    // bar line.
                    if (s.kind == EventKind::Bar && (s.repeat_start || s.end_bar)) break;
                    // A tempo in an ending that is passed over still counts for the music after
                    // it.
                    if (s.kind == EventKind::Tempo) p.change_tempo(s.ms_per_whole);
                    ++i;
                }
                break;
            case EventKind::Bar:
                // Back to where the main voice ended, however long or short the overlay was.
                if (p.in_overlay) p.position = p.main_end;
                p.in_overlay = false;
                p.bar_start = p.position;
                // A plain repeat goes back once. In |: A |1 B :|2 C |] pass 1 plays A B, then pass
                // 2 plays A, skips over the first ending and plays C. A third pass needs an ending
                // marked for it.
                if (e.repeat_end && (pass == 1 || has_ending(i, pass + 1))) {
                    ++pass;
                    i = repeat_from;
                    break;
                }
                // Reached when no further pass is due: the music after this line is a new section.
                if (e.repeat_end || e.repeat_start || e.end_bar) {
                    repeat_from = i + 1;
                    pass = 1;
                }
                ++i;
                break;
        }
    }
}

bool TuneReader::perform(AbcTune& tune) {
    Performance p;
    // The header's tempo at time 0; ms_at and change_tempo need at least this one segment.
    p.tempos.push_back({{0, 1}, {0, 1}, ms_per_whole_});
    // With an order of parts in the header, the body's parts in that order;
    // otherwise the body as written.
    std::map<char, std::pair<std::size_t, std::size_t>> parts;
    for (std::size_t i = 0; i < events_.size(); ++i) {
        if (events_[i].kind != EventKind::Part) continue;
        std::size_t j = i + 1;
        while (j < events_.size() && events_[j].kind != EventKind::Part) ++j;
        // From after the P: field to the next one or the end. If a letter comes twice, the later
        // stretch is the one used.
        parts[events_[i].part] = {i + 1, j};
    }
    // An order for a body that marks no parts is ignored. When it is followed, letters that the
    // body lacks are passed over, and music before the first P: is not played.
    if (!parts_.empty() && !parts.empty()) {
        for (char part : parts_) {
            auto it = parts.find(part);
            if (it != parts.end()) perform_range(it->second.first, it->second.second, p);
        }
    } else {
        perform_range(0, events_.size(), p);
    }
    if (p.bad || p.ms_at(p.position).bad) return false;
    tune.music.units_per_ms = UNITS_PER_MS;
    // Taken from the final position and not from the last note, so rests at the end count.
    tune.music.end = to_units(p.ms_at(p.position));
    // Notes whose start and end come to the same unit, such as those of length 0.
    std::erase_if(p.notes, [](const MidiNote& n) { return n.end <= n.start; });
    // Overlays go back in time, so the notes were not added in order of start. The stable sort
    // keeps notes that start together in the order in which they were played.
    std::stable_sort(p.notes.begin(), p.notes.end(), [](const MidiNote& a, const MidiNote& b) { return a.start < b.start; });
    tune.music.notes = std::move(p.notes);
    return true;
}

// The voice id of a V: field's value.
std::string voice_id(std::string_view value) {
    // Ends the name where voice_field does, so that the names found in advance compare equal to
    // those met while reading.
    value = trim(value);
    std::size_t end = 0;
    while (end < value.size() && !is_space(value[end]) && value[end] != ']') ++end;
    return std::string(value.substr(0, end));
}

// A first pass over the same lines that reads nothing but voices. It has to tell text blocks,
// comments, fields and music apart as read does, or the two would disagree on whose music comes
// first. It reports no errors.
void TuneReader::find_first_voice() {
    bool header = true, in_text = false, declared = false;
    std::string voice;
    for (std::size_t k = first_ + 1; k < end_; ++k) {
        std::string_view text = lines_[k];
        if (in_text) {
            in_text = trim(text).substr(0, 9) != "%%endtext";
            continue;
        }
        if (text.substr(0, 2) == "%%") {
            in_text = trim(text.substr(2)).substr(0, 9) == "begintext";
            continue;
        }
        if (!text.empty() && text[0] == '%') continue;
        char name;
        std::string_view value;
        if (field_line(text, name, value)) {
            if (name == 'V') {
                voice = voice_id(value);
                // The header's first V: is the voice the body begins in, even if another voice
                // turns out to have the first music.
                if (header && !declared) body_voice_ = voice;
                declared = declared || header;
            }
            if (name == 'K' && header) {
                header = false;
                voice = body_voice_;
            }
            continue;
        }
        if (header) continue;
        // A line of music, perhaps opening with an inline voice field.
        std::string_view music = trim(text);
        // Several voice fields may open a line; the last one before the music counts.
        while (music.substr(0, 3) == "[V:") {
            const std::size_t close = music.find(']');
            if (close == std::string_view::npos) break;
            voice = voice_id(music.substr(3, close - 3));
            music = trim(music.substr(close + 1));
        }
        // A line with nothing but voice fields or a comment is not music, so the search goes on.
        if (!music.empty() && music[0] != '%') {
            first_voice_ = voice;
            return;
        }
    }
    first_voice_ = body_voice_;
}

bool TuneReader::read(AbcTune& tune, AbcProblem& problem) {
    // Before any field is read, as a V: line in the header already asks whether it is the first
    // voice's.
    find_first_voice();
    std::size_t k = first_;
    bool in_header = true;
    bool in_text = false;  // between %%begintext and %%endtext
    for (; k < end_ && !failed_; ++k) {
        // Lines are counted from 1 in messages, from 0 in lines_.
        const int line = static_cast<int>(k) + 1;
        std::string_view text = lines_[k];
        if (in_text) {
            if (trim(text).substr(0, 9) == "%%endtext") in_text = false;
            continue;
        }
        if (text.substr(0, 2) == "%%") {
            if (trim(text.substr(2)).substr(0, 9) == "begintext") {
                in_text = true;
                continue;
            }
            directive(text.substr(2), line);
            continue;
        }
        if (!text.empty() && text[0] == '%') continue;
        char name;
        std::string_view value;
        std::string joined;
        if (field_line(text, name, value)) {
            // A comment after a field's value.
            const std::size_t percent = value.find('%');
            // Words of a song may hold a percent sign, so lyric fields keep it.
            if (percent != std::string_view::npos && name != 'w' && name != 'W') value = trim(value.substr(0, percent));
            // A field continued on the next line with a backslash.
            while (!value.empty() && value.back() == '\\' && k + 1 < end_) {
                // value may view joined itself; the new string is complete before joined is
                // overwritten, and value is pointed at it afterwards. Moving k on keeps the joined
                // line from being read again.
                joined = std::string(value.substr(0, value.size() - 1)) + std::string(trim(lines_[++k]));
                const std::size_t more = joined.find('%');
                if (more != std::string::npos) joined.resize(more);
                value = trim(joined);
            }
            if (name == 'X') {
                if (k == first_) {
                    std::size_t i = 0;
                    int64_t number = 0;
                    read_number(value, i, number);
                    tune.number = static_cast<int>(number);
                    continue;
                }
            }
            // The first title is kept, and later T: lines count as subtitles.
            if (name == 'T' && tune.title.empty()) tune.title = std::string(value);
            if (in_header) {
                if (name == 'K') {
                    if (!key_field(value, line)) break;
                    in_header = false;
                    // Decided at the end of the header, because M: may come at any point before
                    // K:. In 2/4 a bar is 1/2, below 3/4, and the unit is 1/16; in 6/8 it is
                    // exactly 3/4, and the unit is 1/8.
                    if (!unit_given_) {
                        // The standard's default: a sixteenth below a meter of 3/4.
                        unit_ = !meter_.free && meter_.length < Ratio{3, 4} ? Ratio{1, 16} : Ratio{1, 8};
                    }
                    in_header_ = false;
                    current_voice_ = body_voice_;
                    if (!meter_.free) {
                        const Ratio bar_ms = meter_.length * ms_per_whole_;
                        // Rounded to the nearest millisecond, and held to 2^30 so that it fits in
                        // 32 bits. 3/4 at 2000 ms to the whole note gives 1500.
                        tune.bar_ms = static_cast<int32_t>(std::min<__int128>((2 * bar_ms.n + bar_ms.d) / (2 * bar_ms.d), 1 << 30));
                    }
                    continue;
                }
                // The result can be dropped, as the loop tests failed_ before the next line.
                header_field(name, value, line);
            } else {
                body_field(name, value, line);
            }
            continue;
        }
        if (in_header) {
            if (trim(text).empty()) continue;
            fail(line, "music before the K: field");
            break;
        }
        music(text, line);
    }
    if (!failed_ && in_header) fail(static_cast<int>(first_) + 1, "the tune has no K: field");
    if (failed_) {
        problem = problem_;
        return false;
    }
    // Looks for the first event with a length or tempo that became too large, so that the message
    // can name its line.
    for (const Event& e : events_)
        if (e.length.bad || e.ms_per_whole.bad) {
            problem = {e.line, "the note lengths grow too fine to count"};
            return false;
        }
    if (!perform(tune)) {
        // Here a sum of lengths or times became too large, which has no one line, so the tune's
        // first line is given.
        problem = {static_cast<int>(first_) + 1, "the note lengths grow too fine to count"};
        return false;
    }
    return true;
}

}  // namespace

// Reads the tune with the given number, or the first one when no number is given. tune is emptied
// first, so nothing from an earlier read is left in it.
bool read_abc_tune(std::string_view text, std::optional<int> number, AbcTune& tune, AbcProblem& problem) {
    tune = AbcTune{};
    // A leading UTF-8 byte-order mark is no text.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Views into text, which has to stay in place until the tune has been read; nothing is copied.
    std::vector<std::string_view> lines;
    // An empty text gives one empty line, and a newline at the end gives an empty last line.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
        if (end == text.size()) break;
    }
    // A tune runs from its X: line to the first empty line.
    std::vector<int> numbers;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        char name;
        std::string_view value;
        if (!field_line(lines[k], name, value) || name != 'X') continue;
        std::size_t i = 0;
        int64_t x = 0;
        read_number(value, i, x);
        // Kept for the message in case no tune matches; an X: line without a number counts as 0.
        numbers.push_back(static_cast<int>(x));
        if (number && x != *number) continue;
        std::size_t end = k + 1;
        while (end < lines.size() && !trim(lines[end]).empty()) {
            char n;
            std::string_view v;
            // A new X: line ends the tune too, even without an empty line before it.
            if (field_line(lines[end], n, v) && n == 'X') break;
            ++end;
        }
        TuneReader reader(lines, k, end);
        return reader.read(tune, problem);
    }
    if (numbers.empty()) {
        problem = {0, "no tune in the file (no X: line)"};
    } else {
        std::string list;
        for (int x : numbers) list += (list.empty() ? "" : ", ") + std::to_string(x);
        // number holds a value here: without one, the first X: line found would have been read and
        // returned above.
        problem = {0, "no tune X:" + std::to_string(*number) + " (the file has X:" + list + ")"};
    }
    return false;
}
