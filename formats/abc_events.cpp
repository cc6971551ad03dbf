#include "formats/abc_events.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace abc {

namespace {

constexpr int NATURAL[7] = {0, 2, 4, 5, 7, 9, 11};  // C D E F G A B
constexpr int LETTER_FIFTHS[7] = {0, 2, 4, -1, 1, 3, 5};
constexpr int SHARP_ORDER[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
constexpr uint8_t PERCUSSION_CHANNEL = 9;
// The most of a field, an inline field or a %%MIDI directive that is read:
// far beyond any real one, and little beside the memory a tune may take.
constexpr std::size_t FIELD_LIMIT = 1 << 20;
constexpr const char* FIELD_TOO_LONG = "fields of more than a megabyte are not supported";
// Octave marks and accidentals count no further (no pitch is that far).
constexpr int MARK_LIMIT = 1 << 20;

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

// A field line "K:value": a letter, or + for a continuation, then a colon.
bool is_field(const LineText& line) {
    if (line.size() < 2 || line[1] != ':') return false;
    const char c = line[0];
    return std::isalpha(static_cast<unsigned char>(c)) || c == '+';
}

// The line after the last of a tune: an empty one, or the next tune's X:.
bool ends_tune(TextReader& text, const LineSpan& span) {
    const LineText line(text, span.begin, span.size);
    return line.skip_blank(0) == line.size() || (is_field(line) && line[0] == 'X');
}

// A whole number at s[i..], moving i past it; false when there is none.
template <class Text>
bool read_number(const Text& s, std::size_t& i, int64_t& value) {
    if (i >= s.size() || !is_digit(s[i])) return false;
    value = 0;
    while (i < s.size() && is_digit(s[i]) && value < 1'000'000'000) value = value * 10 + (s[i++] - '0');
    while (i < s.size() && is_digit(s[i])) ++i;
    return true;
}

// A fraction of a header field, N or N/D (D not 0), as L: and Q: give them.
bool read_fraction(std::string_view s, std::size_t& i, int64_t& num, int64_t& den) {
    den = 1;
    if (!read_number(s, i, num)) return false;
    if (i < s.size() && s[i] == '/') {
        ++i;
        if (!read_number(s, i, den) || den == 0) return false;
    }
    return true;
}

// A length multiplier after a note: 3, /, //, 3/2, /4 ...
template <class Text>
Ratio read_multiplier(const Text& s, std::size_t& i) {
    int64_t num = 1;
    read_number(s, i, num);
    Ratio r = whole(num);
    while (i < s.size() && s[i] == '/') {
        ++i;
        int64_t den = 2;
        read_number(s, i, den);
        r = r / whole(den == 0 ? 1 : den);
    }
    return r;
}

// The voice id of a V: field's value, s[from..to): its first word.
std::string voice_id(const LineText& s, std::size_t from, std::size_t to) {
    while (from < to && (is_space(s[from]) || s[from] == '\r')) ++from;
    while (to > from && (is_space(s[to - 1]) || s[to - 1] == '\r')) --to;
    std::size_t end = from;
    while (end < to && !is_space(s[end]) && s[end] != ']') ++end;
    return s.copy(from, std::min(end - from, FIELD_LIMIT));
}

// Letters, each or a group in parentheses followed by how often it plays;
// false when it is no order of parts (P:March names the tune's part).
bool parts_order(std::string_view value, std::string& out) {
    out.clear();
    std::vector<std::size_t> groups;
    std::size_t i = 0;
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
            if (groups.empty()) return false;
            last_start = groups.back();
            groups.pop_back();
            ++i;
        } else if (is_digit(c)) {
            int64_t times;
            read_number(value, i, times);
            if (last_start == std::string::npos || times == 0 || times > 100) return false;
            const std::string piece = out.substr(last_start);
            for (int64_t t = 1; t < times; ++t) out += piece;
            if (out.size() > 10000) return false;
            last_start = std::string::npos;
        } else if (c == '.' || is_space(c)) {
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

// A tone into a note's groups (by pitch) and its carried tones (by place).
void add_tone(std::vector<ToneGroup>& groups, std::vector<TuneEvents::Carried>& carried, int pitch, bool tie, int where) {
    auto g = std::lower_bound(groups.begin(), groups.end(), pitch, [](const ToneGroup& a, int p) { return a.pitch < p; });
    if (g != groups.end() && g->pitch == pitch) {
        if (g->tones < UINT32_MAX) ++g->tones;
        g->tied = g->tied || tie;
    } else {
        groups.insert(g, ToneGroup{pitch, 1, tie});
    }
    auto c = std::lower_bound(carried.begin(), carried.end(), where,
                              [](const TuneEvents::Carried& a, int w) { return a.where < w; });
    if (c != carried.end() && c->where == where) {
        if (!c->has_tied && tie) c->has_tied = true, c->tied_pitch = pitch;
    } else {
        carried.insert(c, TuneEvents::Carried{where, pitch, tie, tie ? pitch : 0});
    }
}

}  // namespace

void find_first_voice(TuneText& tune) {
    TextReader text(*tune.source);
    bool header = true, in_text = false, declared = false;
    std::string voice;
    LineSpan span = line_at(text, tune.begin);
    while (span.has_next) {
        const LineSpan next = line_at(text, span.next);
        if (ends_tune(text, next)) break;
        span = next;
        const LineText line(text, span.begin, span.size);
        if (in_text) {
            in_text = !line.holds(line.skip_blank(0), "%%endtext");
            continue;
        }
        if (line.holds(0, "%%")) {
            in_text = line.holds(line.skip_blank(2), "begintext");
            continue;
        }
        if (!line.empty() && line[0] == '%') continue;
        if (is_field(line)) {
            if (line[0] == 'V') {
                voice = voice_id(line, 2, line.size());
                if (header && !declared) tune.body_voice = voice;
                declared = declared || header;
            }
            if (line[0] == 'K' && header) {
                header = false;
                voice = tune.body_voice;
            }
            continue;
        }
        if (header) continue;
        // A line of music, perhaps opening with an inline voice field.
        const std::size_t end = line.trimmed_end();
        std::size_t at = line.skip_blank(0);
        while (at < end && line.holds(at, "[V:")) {
            const std::size_t close = line.find(']', at);
            if (close == LineText::npos) break;
            voice = voice_id(line, at + 3, close);
            at = line.skip_blank(close + 1);
        }
        if (at < end && line[at] != '%') {
            tune.first_voice = voice;
            return;
        }
    }
    tune.first_voice = tune.body_voice;
}

TuneEvents::TuneEvents(const TuneText& tune, Mode mode, TuneFacts* facts)
    : tune_(&tune), mode_(mode), facts_(facts), text_(*tune.source) {
    current_is_first_ = tune.first_voice.empty();
}

bool TuneEvents::next(Event& event) {
    while (ready_next_ == ready_size_) {
        ready_size_ = ready_next_ = 0;
        if (failed_ || finished_) return false;
        if (part_ended_ && !has_held_) {
            finished_ = true;
            return false;
        }
        step();
    }
    std::swap(event, ready_[ready_next_++]);
    return true;
}

void TuneEvents::step() {
    if (in_music_) {
        music_token();
    } else if (next_line()) {
        read_line();
    } else {
        end_of_tune();
    }
    if (label_ != 0 && !failed_) take_part_snapshot();
}

bool TuneEvents::next_line() {
    if (!started_) {
        started_ = true;
        line_ = line_at(text_, tune_->begin);
        line_no_ = tune_->first_line;
    } else {
        if (!line_.has_next) return false;
        const LineSpan next = line_at(text_, line_.next);
        if (ends_tune(text_, next)) return false;
        line_ = next;
        if (line_no_ < INT_MAX) ++line_no_;
    }
    if (work_) *work_ += line_.size + 1;
    if (facts_) facts_->bytes = line_.begin + line_.size + 1 - tune_->begin;
    return true;
}

void TuneEvents::end_of_tune() {
    if (!failed_ && in_header_) fail(tune_->first_line, "the tune has no K: field");
    finish_held();
    finished_ = true;
}

// The value of the field on the line: after its name, without the blanks
// around it; false when it is too long to read.
bool TuneEvents::field_value(const LineText& text, int line, std::string& value) {
    const std::size_t from = text.skip_blank(2), to = std::max(from, text.trimmed_end());
    if (to - from > FIELD_LIMIT) return fail(line, FIELD_TOO_LONG);
    value = text.copy(from, to - from);
    return true;
}

void TuneEvents::read_line() {
    const int line = line_no_;
    const bool first_line = line_.begin == tune_->begin;
    const LineText text(text_, line_.begin, line_.size);
    if (in_text_) {
        if (text.holds(text.skip_blank(0), "%%endtext")) in_text_ = false;
        return;
    }
    if (text.holds(0, "%%")) {
        if (text.holds(text.skip_blank(2), "begintext")) {
            in_text_ = true;
            return;
        }
        directive(text, line);
        return;
    }
    if (!text.empty() && text[0] == '%') return;
    if (is_field(text)) {
        const char name = text[0];
        std::string value;
        if (!field_value(text, line, value)) return;
        // A comment after a field's value.
        const std::size_t percent = value.find('%');
        if (percent != std::string::npos && name != 'w' && name != 'W') value = std::string(trim(value.substr(0, percent)));
        // A field continued on the next line with a backslash.
        bool continued = false;
        while (!value.empty() && value.back() == '\\' && line_.has_next) {
            const LineSpan next = line_at(text_, line_.next);
            if (ends_tune(text_, next)) break;
            line_ = next;
            if (line_no_ < INT_MAX) ++line_no_;
            if (work_) *work_ += line_.size + 1;
            if (facts_) facts_->bytes = line_.begin + line_.size + 1 - tune_->begin;
            continued = true;
            const LineText more(text_, line_.begin, line_.size);
            const std::size_t from = more.skip_blank(0), to = std::max(from, more.trimmed_end());
            if (value.size() + (to - from) > FIELD_LIMIT) {
                fail(line, FIELD_TOO_LONG);
                return;
            }
            std::string joined = value.substr(0, value.size() - 1) + more.copy(from, to - from);
            const std::size_t cut = joined.find('%');
            if (cut != std::string::npos) joined.resize(cut);
            value = std::string(trim(joined));
        }
        if (name == 'X' && first_line && !continued) {
            std::size_t i = 0;
            int64_t number = 0;
            read_number(std::string_view(value), i, number);
            if (facts_) facts_->number = static_cast<int>(number);
            return;
        }
        if (name == 'T' && facts_ && facts_->title.empty()) facts_->title = value;
        if (in_header_) {
            if (name == 'K') {
                if (!key_field(value, line)) return;
                if (!unit_given_) {
                    // The standard's default: a sixteenth below a meter of 3/4.
                    unit_ = !meter_.free && meter_.length < Ratio{3, 4} ? Ratio{1, 16} : Ratio{1, 8};
                }
                in_header_ = false;
                current_is_first_ = tune_->body_voice == tune_->first_voice;
                if (facts_) {
                    facts_->header_ms_per_whole = ms_per_whole_;
                    if (!meter_.free) {
                        const Ratio bar_ms = meter_.length * ms_per_whole_;
                        if (!bar_ms.bad())
                            facts_->bar_ms = static_cast<int32_t>(
                                std::min<__int128>((2 * bar_ms.n + bar_ms.d) / (2 * bar_ms.d), 1 << 30));
                    }
                }
                return;
            }
            header_field(name, value, line);
        } else {
            body_field(name, value, line);
        }
        return;
    }
    if (in_header_) {
        if (text.skip_blank(0) == text.size()) return;
        fail(line, "music before the K: field");
        return;
    }
    in_music_ = true;
    i_ = 0;
}

bool TuneEvents::directive(const LineText& text, int line) {
    // %%MIDI commands that change what the first voice sounds; every other
    // directive is for typesetting or for other voices.
    const std::size_t at = text.skip_blank(2);
    if (!text.holds(at, "MIDI")) return true;
    const std::size_t from = text.skip_blank(at + 4), to = std::max(from, text.trimmed_end());
    if (to - from > FIELD_LIMIT) return fail(line, FIELD_TOO_LONG);
    const std::string rest = text.copy(from, to - from);
    std::string_view body = rest;
    std::size_t space = body.find_first_of(" \t");
    const std::string command(body.substr(0, space));
    std::string_view args = space == std::string_view::npos ? std::string_view{} : trim(body.substr(space));
    auto number = [&](std::string_view s, int64_t& v, bool& negative) {
        std::size_t i = 0;
        negative = !s.empty() && s[0] == '-';
        if (negative || (!s.empty() && s[0] == '+')) ++i;
        return read_number(s, i, v);
    };
    if (!in_first_voice()) return true;
    if (command == "transpose") {
        int64_t v;
        bool negative;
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
        channel_ = v == 10 ? PERCUSSION_CHANNEL : 0;
    }
    return true;
}

bool TuneEvents::meter_field(std::string_view value, Meter& meter) {
    // C, C|, n/d, 2+3/8, (2+3)/8, n alone (n/1), "2/4 3/4" (the first);
    // anything else is no meter, as M:none.
    std::string v = lower(trim(value));
    meter = Meter{};
    if (v == "c" || v == "c|") v = v == "c" ? "4/4" : "2/2";
    const std::size_t space = v.find_first_of(" \t");
    if (space != std::string::npos) v.resize(space);
    std::size_t i = 0;
    int64_t numerator = 0;
    if (i < v.size() && v[i] == '(') ++i;
    for (;;) {
        int64_t part;
        if (!read_number(std::string_view(v), i, part)) return true;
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
        if (!read_number(std::string_view(v), i, denominator) || denominator == 0) return true;
    }
    if (i != v.size() || numerator == 0 || numerator > 1000) return true;
    meter.free = false;
    meter.length = make(numerator, denominator);
    meter.numerator = static_cast<int>(numerator);
    return true;
}

bool TuneEvents::length_field(std::string_view value, int line) {
    std::size_t i = 0;
    value = trim(value);
    int64_t num, den;
    if (!read_fraction(value, i, num, den) || trim(value.substr(i)).size() != 0 || num == 0)
        return fail(line, "the unit length L:" + std::string(value) + " is not understood");
    unit_ = make(num, den);
    unit_given_ = true;
    return true;
}

bool TuneEvents::tempo_field(std::string_view value, int line, Ratio& ms_per_whole, bool& given) {
    // Q:1/4=120, Q:3/8=60, Q:1/8 3/8=40 (beats added up), Q:"Allegro" 1/4=120,
    // Q:1/4=ca. 80, Q:"Allegro" (no tempo), Q:120 (quarters a minute, as
    // abc2midi reads the old form).
    std::string v;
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
    Ratio beat{1, 4};
    std::string_view rate = s;
    if (equals != std::string_view::npos) {
        std::string_view beats = trim(s.substr(0, equals));
        rate = trim(s.substr(equals + 1));
        std::size_t i = 0;
        beat = {0, 1};
        while (i < beats.size()) {
            while (i < beats.size() && is_space(beats[i])) ++i;
            int64_t num, den;
            if (!read_fraction(beats, i, num, den))
                return fail(line, "the tempo Q:" + std::string(value) + " is not understood");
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
    ms_per_whole = whole(60000) / (beat * whole(per_minute));
    given = true;
    return true;
}

bool TuneEvents::key_field(std::string_view value, int line, bool tonic_allowed) {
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
            has_tonic = true;
            const int letter = letter_index(first[0]);
            fifths = LETTER_FIFTHS[letter];
            std::size_t i = 1;
            if (i < first.size() && first[i] == '#') fifths += 7, ++i;
            else if (i < first.size() && first[i] == 'b') fifths -= 7, ++i;
            std::string_view rest = first.substr(i);
            const std::size_t glued = rest.find_first_of("^_=");
            if (glued != std::string_view::npos) {
                words.insert(words.begin() + static_cast<std::ptrdiff_t>(w) + 1, rest.substr(glued));
                rest = rest.substr(0, glued);
            }
            std::string mode = lower(rest);
            ++w;
            if (mode.empty() && w < words.size()) {
                const std::string next = lower(words[w]);
                static constexpr const char* MODES[] = {"maj", "min", "ion", "dor", "phr", "lyd", "mix", "aeo", "loc", "exp", "m"};
                for (const char* m : MODES)
                    if (next.rfind(m, 0) == 0 && next.find('=') == std::string::npos) {
                        mode = next;
                        ++w;
                        break;
                    }
            }
            if (mode == "exp") explicit_only = true, mode.clear();
            const std::string m3 = mode.substr(0, 3);
            if (mode.empty() || m3 == "maj" || m3 == "ion") {
            } else if (mode == "m" || m3 == "min" || m3 == "aeo") {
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
        std::string clef = equals == std::string::npos ? low : name == "clef" ? low.substr(equals + 1) : std::string{};
        if (name == "transpose" || name == "octave") {
            std::string_view number = std::string_view(low).substr(equals + 1);
            std::size_t i = 0;
            const bool negative = !number.empty() && number[0] == '-';
            if (negative || (!number.empty() && number[0] == '+')) ++i;
            int64_t v;
            if (!read_number(number, i, v) || v > 48) return fail(line, "K: " + std::string(word) + " needs a number");
            shift += static_cast<int>((negative ? -v : v) * (name == "octave" ? 12 : 1));
            shift_given = true;
            continue;
        }
        // A clef: one with -8 or +8 sounds an octave away.
        static constexpr const char* CLEFS[] = {"treble", "bass", "alto", "tenor", "baritone", "perc", "none"};
        bool is_clef = false;
        for (const char* c : CLEFS) is_clef = is_clef || clef.rfind(c, 0) == 0;
        if (is_clef) {
            clef_octave = 0;
            if (clef.size() > 2 && clef.substr(clef.size() - 2) == "-8") clef_octave = -12;
            if (clef.size() > 2 && clef.substr(clef.size() - 2) == "+8") clef_octave = 12;
        }
    }
    if (has_tonic || accidentals) std::copy(std::begin(key), std::end(key), std::begin(key_));
    if (shift_given) key_shift_ = shift;
    // As abc2midi has it: a voice's clef sets the octave, a key's clef only
    // when it names one.
    if (clef_octave && (!tonic_allowed || *clef_octave != 0)) clef_shift_ = *clef_octave;
    bar_accidentals_.clear();
    return true;
}

bool TuneEvents::voice_field(std::string_view value, int line, bool in_header) {
    value = trim(value);
    std::size_t end = 0;
    while (end < value.size() && !is_space(value[end]) && value[end] != ']') ++end;
    const std::string_view id = value.substr(0, end);
    if (id.empty()) return fail(line, "V: needs a voice name");
    voice_in_body_ = voice_in_body_ || !in_header;
    current_is_first_ = id == tune_->first_voice;
    if (current_is_first_ && end < value.size()) {
        // The voice's clef, octave= and transpose= as a K: field has them.
        if (!key_field(value.substr(end), line, false)) return false;
    }
    return true;
}

bool TuneEvents::header_field(char name, std::string_view value, int line) {
    switch (name) {
        case 'T': return true;
        case 'M': return meter_field(value, meter_);
        case 'L': return length_field(value, line);
        case 'Q': {
            bool given;
            return tempo_field(value, line, ms_per_whole_, given);
        }
        case 'V': return voice_field(value, line, true);
        case 'P': {
            // An order of parts; anything else (P:March) names the tune's part.
            std::string order;
            if (facts_) facts_->parts_order = parts_order(value, order) ? order : std::string{};
            return true;
        }
        case 'm': return fail(line, "macros (m:) are not supported");
        default: return true;  // information for the reader, lyrics, symbols
    }
}

bool TuneEvents::body_field(char name, std::string_view value, int line) {
    if (name == 'V') return voice_field(value, line, false);
    if (name == 'm') return fail(line, "macros (m:) are not supported");
    if (!in_first_voice()) return true;
    switch (name) {
        case 'K': return key_field(value, line);
        case 'M': return meter_field(value, meter_);
        case 'L': return length_field(value, line);
        case 'Q': {
            Ratio tempo;
            bool given;
            if (!tempo_field(value, line, tempo, given)) return false;
            if (given) {
                Event& e = fresh(EventKind::Tempo, line);
                e.ms_per_whole = tempo;
                push(e);
            }
            return true;
        }
        case 'P': {
            value = trim(value);
            if (!value.empty() && value[0] >= 'A' && value[0] <= 'Z') {
                Event& e = fresh(EventKind::Part, line);
                e.part = value[0];
                push(e);
            }
            return true;
        }
        default: return true;
    }
}

bool TuneEvents::ending(const LineText& s, std::size_t& i, int line) {
    uint32_t passes = 0;
    for (;;) {
        int64_t from, to;
        if (!read_number(s, i, from)) break;
        to = from;
        if (i + 1 < s.size() && s[i] == '-' && is_digit(s[i + 1])) {
            ++i;
            read_number(s, i, to);
        }
        if (from < 1 || to > 31 || to < from) return fail(line, "an ending for pass " + std::to_string(to) + " is not supported");
        for (int64_t k = from; k <= to; ++k) passes |= 1u << k;
        if (i + 1 < s.size() && (s[i] == ',' || s[i] == '.') && is_digit(s[i + 1])) {
            ++i;
            continue;
        }
        break;
    }
    Event& e = fresh(EventKind::Ending, line);
    e.passes = passes;
    push(e);
    return true;
}

bool TuneEvents::bar(const LineText& s, std::size_t& i, int line) {
    Event& e = fresh(EventKind::Bar, line);
    std::size_t j = i;
    bool thick_start = false;
    if (s[j] == '[') thick_start = true, ++j;  // [| or [|]
    int colons_before = 0, pipes = 0, colons_after = 0;
    while (j < s.size() && s[j] == ':') ++colons_before, ++j;
    while (j < s.size() && s[j] == '|') ++pipes, ++j;
    const bool closing_bracket = pipes > 0 && j < s.size() && s[j] == ']';
    if (closing_bracket) ++j;
    while (j < s.size() && s[j] == ':') ++colons_after, ++j;
    if (pipes == 0) {
        if (colons_before >= 2) {
            e.repeat_end = e.repeat_start = true;  // ::
        }
        // A lone colon: a dashed bar line.
    } else {
        e.repeat_end = colons_before > 0;
        e.repeat_start = colons_after > 0;
        e.end_bar = closing_bracket && !thick_start;
    }
    i = j;
    bar_accidentals_.clear();
    push(e);
    // An ending that follows at once: |1 :|2 |[1
    if (i < s.size() && is_digit(s[i])) return ending(s, i, line);
    if (i + 1 < s.size() && s[i] == '[' && is_digit(s[i + 1])) {
        ++i;
        return ending(s, i, line);
    }
    return true;
}

bool TuneEvents::note(const LineText& s, std::size_t& i, int line, bool in_chord, Tone& tone, Ratio& multiplier) {
    int alter = 0;
    bool explicit_alter = false;
    while (i < s.size() && (s[i] == '^' || s[i] == '_' || s[i] == '=')) {
        if (s[i] != '=' && alter > -MARK_LIMIT && alter < MARK_LIMIT) alter += s[i] == '^' ? 1 : -1;
        explicit_alter = true;
        ++i;
    }
    if (explicit_alter && i < s.size() && (s[i] == '/' || is_digit(s[i])))
        return fail(line, "microtones are not supported");
    if (i >= s.size() || !is_note_letter(s[i])) return fail(line, "an accidental without a note");
    const int letter = letter_index(s[i]);
    int octave = std::islower(static_cast<unsigned char>(s[i])) ? 5 : 4;
    ++i;
    while (i < s.size() && (s[i] == '\'' || s[i] == ',')) {
        if (octave > -MARK_LIMIT && octave < MARK_LIMIT) octave += s[i] == '\'' ? 1 : -1;
        ++i;
    }
    multiplier = read_multiplier(s, i);
    tone.tie = false;
    if (in_chord && i < s.size() && s[i] == '-') {
        tone.tie = true;
        ++i;
        if (i < s.size() && (s[i] == '\'' || s[i] == ',')) ++i;  // the tie's direction
    }
    const int where = letter * 16 + (octave + 4);
    int pitch = 12 * (octave + 1) + NATURAL[letter];
    if (explicit_alter) {
        bar_accidentals_[where] = alter;
        pitch += alter;
    } else {
        // A tie carries the pitch across the bar line; then the bar's
        // accidentals; then the key.
        const Carried* c = nullptr;
        if (has_carried_one_) {
            c = &carried_one_;
        } else if (carried_) {
            auto it = std::lower_bound(carried_->begin(), carried_->end(), where,
                                       [](const Carried& a, int w) { return a.where < w; });
            if (it != carried_->end()) c = &*it;
        }
        if (c && c->where == where && (carried_all_tied_ || c->has_tied)) {
            tone.pitch = carried_all_tied_ ? c->pitch : c->tied_pitch;
            tone.where = where;
            return true;
        }
        auto it = bar_accidentals_.find(where);
        pitch += it != bar_accidentals_.end() ? it->second : key_[letter];
    }
    tone.pitch = pitch + transpose_ + key_shift_ + clef_shift_;
    tone.where = where;
    return true;
}

bool TuneEvents::chord(const LineText& s, std::size_t& i, int line) {
    ++i;  // [
    std::vector<ToneGroup> groups;
    std::vector<Carried> carried;
    bool any = false;
    Ratio first_multiplier{};
    while (i < s.size() && s[i] != ']') {
        const char c = s[i];
        if (is_space(c) || c == '.' || c == '~' || c == '(' || c == ')' || (is_decoration_letter(c) && !is_note_letter(c))) {
            ++i;
            continue;
        }
        if (c == '!' || c == '+') {
            const std::size_t close = s.find(c, i + 1);
            if (close == LineText::npos) return fail(line, "a decoration in a chord is not closed");
            i = close + 1;
            continue;
        }
        if (c == '"') {
            const std::size_t close = s.find('"', i + 1);
            if (close == LineText::npos) return fail(line, "a chord symbol or annotation is not closed");
            i = close + 1;
            continue;
        }
        if (c == '|') break;  // a bar line: the chord was never closed
        if (c != '^' && c != '_' && c != '=' && !is_note_letter(c))
            return fail(line, std::string("'") + c + "' in a chord is not understood");
        Tone tone{};
        Ratio multiplier;
        if (!note(s, i, line, true, tone, multiplier)) return false;
        if (!any) first_multiplier = multiplier;
        any = true;
        add_tone(groups, carried, tone.pitch, tone.tie, tone.where);
    }
    if (i >= s.size() || s[i] != ']') return fail(line, "a chord is not closed with ]");
    ++i;  // ]
    if (!any) return true;
    const Ratio outer = read_multiplier(s, i);
    Event& e = fresh(EventKind::Note, line);
    e.channel = channel_;
    e.groups.swap(groups);
    e.length = unit_ * first_multiplier * outer;
    add_sounding(e);
    has_carried_one_ = false;
    carried_ = std::make_shared<const std::vector<Carried>>(std::move(carried));
    return true;
}

Event& TuneEvents::fresh(EventKind kind, int line) {
    Event& e = building_;
    e.kind = kind;
    e.line = line;
    e.length = {};
    e.groups.clear();
    e.channel = 0;
    e.repeat_end = e.repeat_start = e.end_bar = false;
    e.passes = 0;
    e.ms_per_whole = {};
    e.part = 0;
    return e;
}

// A note or rest with its broken rhythm's share and its tuplet's; the
// caller says what it carries into the next bar.
void TuneEvents::add_sounding(Event& event) {
    event.length = event.length * pending_factor_;
    pending_factor_ = {1, 1};
    if (tuplet_left_ > 0) {
        event.length = event.length * tuplet_factor_;
        --tuplet_left_;
    }
    push(event);
    has_carried_one_ = false;
    carried_ = nullptr;
    carried_all_tied_ = false;
}

void TuneEvents::output(Event& event) {
    if (mode_ == Mode::Check) return;
    if (ready_size_ < ready_.size()) std::swap(ready_[ready_size_], event);
    else ready_.push_back(std::move(event));
    ++ready_size_;
}

void TuneEvents::finish_held() {
    if (!has_held_) return;
    has_held_ = false;
    if (facts_ && facts_->bad_line == 0) facts_->bad_line = held_.length.bad() ? held_.line : bad_after_held_;
    if (held_given_) output(held_);
    held_given_ = true;
    if (has_held_tempo_) {
        has_held_tempo_ = false;
        output(held_tempo_);
    }
}

void TuneEvents::push(Event& event) {
    switch (event.kind) {
        case EventKind::Tempo:
            if (part_ended_) return;
            if (has_held_) {
                // It waits with the note before it, and takes the place of
                // another such: both fall at the same moment.
                if (event.ms_per_whole.bad() && bad_after_held_ == 0) bad_after_held_ = event.line;
                std::swap(held_tempo_, event);
                has_held_tempo_ = true;
            } else {
                if (event.ms_per_whole.bad() && facts_ && facts_->bad_line == 0) facts_->bad_line = event.line;
                output(event);
            }
            return;
        case EventKind::Part:
            if (mode_ == Mode::Check) {
                label_ = event.part;
                if (facts_) facts_->any_part_label = true;
            } else if (mode_ == Mode::Part) {
                part_ended_ = true;
            } else if (!has_held_) {
                // Behind a note a label changes nothing; after a bar line it
                // is no ending.
                output(event);
            }
            return;
        default:
            finish_held();
            if (part_ended_) return;
            if (event.kind == EventKind::Note || event.kind == EventKind::Rest) {
                std::swap(held_, event);
                has_held_ = true;
                bad_after_held_ = 0;
            } else {
                if (event.kind == EventKind::Overlay) carried_ = nullptr, has_carried_one_ = false;
                output(event);
            }
    }
}

void TuneEvents::take_part_snapshot() {
    // The part starts after its label: what was read before belongs to the
    // part before, a held note included (it is still there for a tie or
    // broken rhythm that follows it).
    TuneEvents part = *this;
    part.mode_ = Mode::Part;
    part.facts_ = nullptr;
    part.label_ = 0;
    part.held_given_ = !part.has_held_;
    part.has_held_tempo_ = false;
    part.ready_.clear();
    part.ready_size_ = part.ready_next_ = 0;
    facts_->parts.insert_or_assign(label_, std::move(part));
    label_ = 0;
}

void TuneEvents::music_token() {
    const LineText s(text_, line_.begin, line_.size);
    std::size_t& i = i_;
    const int line = line_no_;
    if (i >= s.size() || failed_) {
        in_music_ = false;
        return;
    }
    const std::size_t before = i;
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    auto inline_value = [&](std::size_t from, std::size_t to, std::string& value) {
        if (to - from > FIELD_LIMIT) return fail(line, FIELD_TOO_LONG);
        value = s.copy(from, to - from);
        return true;
    };
    if (c == '%') {
        in_music_ = false;
    } else if (!in_first_voice()) {
        // Only an inline voice change matters in another voice's music.
        const std::size_t at = s.find("[V:", i);
        if (at == LineText::npos) {
            in_music_ = false;
            i = s.size();
        } else {
            const std::size_t close = s.find(']', at);
            std::string value;
            if (close == LineText::npos) {
                fail(line, "an inline field is not closed with ]");
            } else if (inline_value(at + 3, close, value) && voice_field(value, line, false)) {
                i = close + 1;
            }
        }
    } else if (is_space(c) || c == '\\' || c == '`' || c == '$' || c == '*' || c == ')') {
        ++i;
    } else if (c == '"') {
        const std::size_t close = s.find('"', i + 1);
        if (close == LineText::npos) fail(line, "a chord symbol or annotation is not closed");
        else i = close + 1;
    } else if (c == '!' || c == '+') {
        // A decoration !trill! or +trill+; a lone ! is an old line break.
        std::size_t close = i + 1;
        while (close < s.size() && s[close] != c && !is_space(s[close]) && s[close] != '|') ++close;
        i = close < s.size() && s[close] == c ? close + 1 : i + 1;
    } else if (c == '{') {
        const std::size_t close = s.find('}', i);
        if (close == LineText::npos) fail(line, "grace notes are not closed with }");
        else i = close + 1;
    } else if (c == '.' && next == '|') {
        ++i;
        bar(s, i, line);
    } else if (c == '(' && is_digit(next)) {
        ++i;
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
        if (p < 2 || p > 9) {
            fail(line, "the tuplet (" + std::to_string(p) + " is not supported");
        } else {
            if (q == 0) {
                const bool compound = !meter_.free && meter_.numerator % 3 == 0 && meter_.numerator > 3;
                static constexpr int IN_THE_TIME_OF[10] = {0, 0, 3, 2, 3, 0, 2, 0, 3, 0};
                q = IN_THE_TIME_OF[p] != 0 ? IN_THE_TIME_OF[p] : compound ? 3 : 2;
            }
            tuplet_left_ = static_cast<int>(r == 0 ? p : r);
            tuplet_factor_ = make(q, p);
        }
    } else if (c == '(' && next == '&') {
        fail(line, "a voice overlay across bar lines ((& ... &)) is not supported");
    } else if (c == '(') {
        ++i;  // a slur, perhaps with its direction: (' (,
        if (i < s.size() && (s[i] == '\'' || s[i] == ',')) ++i;
    } else if (c == '&') {
        if (next == ')') {
            fail(line, "a voice overlay across bar lines ((& ... &)) is not supported");
        } else {
            push(fresh(EventKind::Overlay, line));
            bar_accidentals_.clear();
            ++i;
        }
    } else if (c == '-') {
        if (has_held_ && held_.kind == EventKind::Note) {
            for (ToneGroup& g : held_.groups) g.tied = true;
            carried_all_tied_ = true;
        }
        ++i;
        if (i < s.size() && (s[i] == '\'' || s[i] == ',')) ++i;  // the tie's direction
    } else if (c == '>' || c == '<') {
        int count = 0;
        while (i < s.size() && s[i] == c) ++count, ++i;
        if (count > 3) {
            fail(line, "a broken rhythm of more than three " + std::string(1, c) + " is not supported");
        } else if (!has_held_) {
            fail(line, "a broken rhythm " + std::string(1, c) + " without a note before it");
        } else {
            Ratio longer, shorter;
            if (count == 1) {
                longer = make(2 * broken_num_, broken_num_ + broken_den_);
                shorter = make(2 * broken_den_, broken_num_ + broken_den_);
            } else {
                const int64_t den = int64_t{1} << count;
                longer = make(2 * den - 1, den);
                shorter = make(1, den);
            }
            held_.length = held_.length * (c == '>' ? longer : shorter);
            pending_factor_ = c == '>' ? shorter : longer;
        }
    } else if (c == '[' && std::isalpha(static_cast<unsigned char>(next)) && i + 2 < s.size() && s[i + 2] == ':') {
        const std::size_t close = s.find(']', i);
        std::string value;
        if (close == LineText::npos) {
            fail(line, "an inline field is not closed with ]");
        } else if (inline_value(i + 3, close, value) && body_field(next, value, line)) {
            i = close + 1;
        }
    } else if (c == '[' && is_digit(next)) {
        ++i;
        ending(s, i, line);
    } else if (c == '[' && next == '"') {
        fail(line, "an ending with a text label is not supported");
    } else if (c == '[' && next == '|') {
        bar(s, i, line);
    } else if (c == '[') {
        chord(s, i, line);
    } else if (c == '|' || c == ':') {
        bar(s, i, line);
    } else if (c == ']') {
        ++i;
    } else if (c == '^' || c == '_' || c == '=' || is_note_letter(c)) {
        Tone tone{};
        Ratio multiplier;
        if (note(s, i, line, false, tone, multiplier)) {
            Event& e = fresh(EventKind::Note, line);
            e.channel = channel_;
            e.groups.push_back({tone.pitch, 1, tone.tie});
            e.length = unit_ * multiplier;
            add_sounding(e);
            carried_one_ = {tone.where, tone.pitch, tone.tie, tone.tie ? tone.pitch : 0};
            has_carried_one_ = true;
        }
    } else if (c == 'z' || c == 'x') {
        ++i;
        Event& e = fresh(EventKind::Rest, line);
        e.length = unit_ * read_multiplier(s, i);
        add_sounding(e);
    } else if (c == 'Z' || c == 'X') {
        ++i;
        int64_t bars = 1;
        read_number(s, i, bars);
        // Without a meter, a bar of 4/4 (as abc2midi counts it).
        Event& e = fresh(EventKind::Rest, line);
        e.length = (meter_.free ? Ratio{1, 1} : meter_.length) * whole(bars);
        add_sounding(e);
    } else if (c == 'y') {
        ++i;
        int64_t ignored;
        read_number(s, i, ignored);
    } else if (c == '~' || c == '.' || is_decoration_letter(c)) {
        ++i;
    } else {
        fail(line, std::string("'") + c + "' is not understood here");
    }
    if (work_) *work_ += (i > before ? i - before : 0) + 1;
}

}  // namespace abc
