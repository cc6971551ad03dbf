// Which voice of a tune is read: the one asked for (by its id, or else by
// the name= of its V: field), or the first whose music holds pitched notes,
// in the order in which the voices' music comes.
#include <algorithm>
#include <string>
#include <vector>

#include "formats/abc_events.h"
#include "formats/abc_syntax.h"
#include "formats/abc_tokens.h"

namespace abc {

namespace {

// Without a voice asked for, the voices' music is looked at so far into the
// tune at most: a first voice of drums alone does not make a huge tune be
// read through before it plays.
constexpr uint64_t SCAN_BYTES = uint64_t{4} << 20;

// The tune's voices as a scan of its lines finds them.
struct VoiceScan {
    struct Voice {
        std::string id;
        bool percussion = false;  // its %%MIDI channel is 10
        bool has_music = false;
        bool pitched = false;  // it has a note outside channel 10
    };
    std::vector<Voice> voices;  // in the order they are named
    std::vector<std::size_t> music_order;  // of the voices with music
    bool header_percussion = false;

    Voice& voice(const std::string& id) {
        for (Voice& v : voices)
            if (v.id == id) return v;
        voices.push_back({id, header_percussion});
        return voices.back();
    }
    std::size_t index(const Voice& v) const { return static_cast<std::size_t>(&v - voices.data()); }
    void music(Voice& v) {
        if (!v.has_music) music_order.push_back(index(v));
        v.has_music = true;
    }
};

class Scanner {
public:
    Scanner(TuneText& tune, const std::string& wanted) : tune_(tune), wanted_(wanted), text_(*tune.source) {}
    // Reads the tune's lines until what is asked is known.
    void run();
    const VoiceScan& scan() const { return scan_; }
    bool found_wanted() const { return found_wanted_; }
    // The voice whose V: field's name= is the one asked for; "" for none.
    const std::string& named() const { return named_; }

private:
    bool line(const LineText& line);
    void field(const LineText& line);
    void music(const LineText& line);
    void channel(const LineText& line);
    void name(const std::string& id) {
        current_ = id;
        scan_.voice(id);
        found_wanted_ = found_wanted_ || (!wanted_.empty() && id == wanted_);
    }
    // Whether the scan knows enough: the voice asked for is there (by a
    // name, once the header has declared the voices), or the voice whose
    // music comes first holds pitched notes.
    bool done() const {
        if (!wanted_.empty()) return found_wanted_ || (!named_.empty() && !header_);
        return !scan_.music_order.empty() && scan_.voices[scan_.music_order[0]].pitched;
    }
    // Whether to read no further than `offset`: done, or without a voice
    // asked for, as far as the scan goes.
    bool enough(uint64_t offset) const { return done() || (wanted_.empty() && offset - tune_.begin > SCAN_BYTES); }

    TuneText& tune_;
    const std::string& wanted_;
    TextReader text_;
    VoiceScan scan_;
    bool header_ = true, in_text_ = false, declared_ = false, music_seen_ = false, found_wanted_ = false;
    std::string current_;
    std::string named_;
    uint64_t line_begin_ = 0;  // of the line being read
};

void Scanner::run() {
    scan_.voice("");  // the body's music before any V: field, in a tune without them
    LineSpan span = line_at(text_, tune_.begin);
    while (span.has_next && !enough(span.next)) {
        const LineSpan next = line_at(text_, span.next);
        if (ends_tune(text_, next)) break;
        span = next;
        line_begin_ = span.begin;
        line(LineText(text_, span.begin, span.size));
    }
}

// False for a line that is no music.
bool Scanner::line(const LineText& line) {
    if (in_text_) {
        in_text_ = !line.holds(line.skip_blank(0), "%%endtext");
        return false;
    }
    if (line.holds(0, "%%")) {
        in_text_ = line.holds(line.skip_blank(2), "begintext");
        channel(line);
        return false;
    }
    if (!line.empty() && line[0] == '%') return false;
    if (is_field(line)) {
        field(line);
        return false;
    }
    if (header_) return false;
    music(line);
    return true;
}

void Scanner::field(const LineText& line) {
    if (line[0] == 'V') {
        name(voice_id(line, 2, line.size()));
        if (named_.empty() && !wanted_.empty() && voice_name(line) == wanted_) named_ = current_;
        if (header_ && !declared_) tune_.body_voice = current_;
        declared_ = declared_ || header_;
    }
    if (line[0] == 'K' && header_) {
        header_ = false;
        current_ = tune_.body_voice;
    }
}

// %%MIDI channel: 10 is percussion, for the voice it is in (in the header,
// for every voice).
void Scanner::channel(const LineText& line) {
    const std::size_t at = line.skip_blank(2);
    if (!line.holds(at, "MIDI")) return;
    const std::size_t command = line.skip_blank(at + 4);
    if (!line.holds(command, "channel")) return;
    std::size_t number = line.skip_blank(command + 7);
    int64_t value = 0;
    const bool percussion = read_number(line, number, value) && value == 10;
    if (header_) {
        scan_.header_percussion = percussion;
        for (VoiceScan::Voice& v : scan_.voices) v.percussion = percussion;
    } else {
        scan_.voice(current_).percussion = percussion;
    }
}

// A line of music, token by token: its voices (inline V: fields), where
// music comes first, and the notes.
void Scanner::music(const LineText& line) {
    for (std::size_t i = 0; i < line.size() && !enough(line_begin_ + i);) {
        const TokenKind kind = token_at(line, i);
        if (kind == TokenKind::InlineField && line[i + 1] == 'V') {
            const std::size_t close = line.find(']', i);
            if (close == LineText::npos) return;
            name(voice_id(line, i + 3, close));
            i = close + 1;
            continue;
        }
        if (kind == TokenKind::Comment) return;
        VoiceScan::Voice& v = scan_.voice(current_);
        if (kind != TokenKind::Blank) {
            // The first music of the tune names the voice that comes first.
            if (!music_seen_) tune_.music_first = current_;
            music_seen_ = true;
            scan_.music(v);
        }
        if ((kind == TokenKind::Note || kind == TokenKind::Chord) && !v.percussion) v.pitched = true;
        i = skip_token(line, i, kind);
    }
}

}  // namespace

std::string voice_name(const LineText& line) {
    std::size_t at = LineText::npos;
    for (std::string_view key : {"name=", "nm="}) {
        for (std::size_t from = 2; (from = line.find(key, from)) != LineText::npos; ++from)
            if (is_space(line[from - 1])) {
                at = std::min(at, from + key.size());
                break;
            }
    }
    if (at == LineText::npos || at >= line.size()) return {};
    const bool quoted = line[at] == '"';
    std::size_t end = quoted ? line.find('"', at + 1) : at;
    if (quoted) ++at;
    if (end == LineText::npos) end = line.size();
    while (!quoted && end < line.size() && !is_space(line[end]) && line[end] != '\r') ++end;
    return line.copy(at, std::min(end - at, FIELD_LIMIT));
}

bool find_voice(TuneText& tune, const std::string& wanted, Problem& problem) {
    Scanner scanner(tune, wanted);
    scanner.run();
    const VoiceScan& scan = scanner.scan();
    if (!wanted.empty()) {
        if (scanner.found_wanted() || !scanner.named().empty()) {
            tune.read_voice = scanner.found_wanted() ? wanted : scanner.named();
            return true;
        }
        std::string list;
        for (const VoiceScan::Voice& v : scan.voices)
            if (!v.id.empty()) list += (list.empty() ? "" : ", ") + v.id;
        problem = {0, "no voice V:" + wanted + (list.empty() ? " (the tune has no V: fields)" : " (the tune has V:" + list + ")")};
        return false;
    }
    if (scan.music_order.empty()) tune.music_first = tune.body_voice;
    tune.read_voice = tune.music_first;
    for (std::size_t k : scan.music_order)
        if (scan.voices[k].pitched) {
            tune.read_voice = scan.voices[k].id;
            break;
        }
    return true;
}

}  // namespace abc
