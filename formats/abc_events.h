// The events of one voice of an ABC tune (the 2.1 standard, as abc2midi
// plays it), read from the text as a stream: notes and chords with their
// lengths and pitches, rests, bar lines with their repeats, endings, tempo
// changes and part labels, in the order of the text (voice overlays are
// passed over: they belong to other voices).
//
// A reader is a position in the tune with all it knows there (key, meter,
// unit, the bar's accidentals, a tie or broken rhythm under way); a copy
// goes on from the same place, so that a repeat or a part is played by
// reading its text again, and memory holds no more than one note's worth
// whatever the size of the tune. Its text is read a block at a time
// (formats/abc_text.h), a line of music token by token (formats/abc_tokens.h),
// each kind of token by its handler: lines and events out in abc_events.cpp,
// fields in abc_fields.cpp and abc_key.cpp, the music's tokens in
// abc_music.cpp, notes and chords in abc_notes.cpp, R:hornpipe in
// abc_swing.cpp.
//
// What it refuses, with the line: microtones, macros (m:), endings with a
// text label, keys beyond 7 sharps or flats, fields and %%MIDI directives
// longer than a megabyte, and anything it does not know.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/abc_parts.h"
#include "formats/abc_ratio.h"
#include "formats/abc_text.h"
#include "formats/abc_tokens.h"

namespace abc {

enum class EventKind : uint8_t { Note, Rest, Bar, Ending, Tempo, Part };

// The tones of a note or chord that have one pitch.
struct ToneGroup {
    int pitch;       // as written and transposed; its MIDI key is it within 0..127
    uint32_t tones;  // how many tones of the chord have it
    bool tied;       // one of them is tied to the next note
};

struct Event {
    EventKind kind = EventKind::Bar;
    int line = 0;
    Ratio length{};                 // Note, Rest: in whole notes
    std::vector<ToneGroup> groups;  // Note: by pitch, ascending
    uint8_t channel = 0;            // Note
    bool repeat_end = false;        // Bar
    bool repeat_start = false;
    bool end_bar = false;  // |]: a repeat after it starts here
    uint32_t passes = 0;   // Ending: bit k for pass k
    Ratio ms_per_whole{};  // Tempo
    char part = 0;         // Part
};

struct Problem {
    int line = 0;  // 1-based line of the file; 0 for the file as a whole
    std::string message;
};

// Where a tune is: its X: line, and the voice to read (found by
// find_voice).
struct TuneText {
    TextSource* source = nullptr;
    uint64_t begin = 0;  // offset of the X: line
    int first_line = 1;  // its line number
    std::string read_voice;   // "" without V: fields
    std::string body_voice;   // the voice the body starts in; "" without V: fields
    std::string music_first;  // the voice whose music comes first (a voice declared for the layout alone is not it)
};

// The voice `wanted` (its V: id, or else the name= of its V: field in the
// header), or without one the first voice whose music holds pitched notes
// (not percussion, %%MIDI channel 10), or when none does the voice whose
// music comes first. False with the problem when the tune has no voice
// `wanted`.
bool find_voice(TuneText& tune, const std::string& wanted, Problem& problem);
// The name= (or nm=) of a V: field's line: "" for none.
std::string voice_name(const LineText& line);

struct TuneFacts;

class TuneEvents {
public:
    enum class Mode {
        Header,  // reads the header for its facts and problems; gives no events
        Check,   // reads the whole tune for its facts and problems; gives no events
        Play,   // the whole tune
        Part,   // from just after a part label to the next label
    };
    // What readers read: the bytes, and how far into the file.
    struct Work {
        uint64_t bytes = 0;
        uint64_t frontier = 0;
    };
    // A reader at the start of the tune. Header and Check modes fill
    // `facts`. `work`, when given, counts what it reads.
    TuneEvents(const TuneText& tune, Mode mode, TuneFacts* facts = nullptr);
    void count_work(Work* work) { work_ = work; }

    // The next event; false at the end (of the tune, or of the part), or
    // when the text is found wrong (failed()).
    bool next(Event& event);
    bool failed() const { return failed_; }
    const Problem& problem() const { return problem_; }

    struct Tone {
        int pitch;
        bool tie;
        int where;    // letter * 16 + octave, as written
        bool single;  // its length is written without a multiplier over 1 (C, C/2, C1/2)
    };
    // A tone of the last note or chord, for a tie that carries its pitch
    // into the next bar: the first tone written at `where`, and the first
    // tied one there.
    struct Carried {
        int where;
        int pitch;
        bool has_tied;
        int tied_pitch;
    };

private:
    enum class Propagation : uint8_t { Not, Octave, Pitch };
    struct Meter {
        bool free = true;  // M:none, or none given
        Ratio length{};    // of a bar, in whole notes
        int numerator = 0;
    };
    // A voice overlay belongs to other voices: its music is passed over,
    // from & to the bar line, or within (& ... & ... &) from the second
    // part to &).
    enum class Overlay : uint8_t { None, Opened, ToBar, ToClose };
    // Where it reads.
    struct Place {
        bool started = false;
        bool finished = false;
        LineSpan line{};
        int line_no = 0;
        bool in_music = false;
        std::size_t i = 0;     // in a music line
        bool in_text = false;  // between %%begintext and %%endtext
        Overlay overlay = Overlay::None;
    };
    // The tune's state as its first voice reads it.
    struct VoiceState {
        bool in_header = true;
        Meter meter;
        Ratio unit{};
        bool unit_given = false;
        Ratio ms_per_whole = {2000, 1};  // 120 quarters a minute
        int key[7] = {};                 // alteration of each letter
        int transpose = 0;               // %%MIDI transpose
        int key_shift = 0;               // transpose=, octave=
        int clef_shift = 0;              // a clef's -8 or +8
        uint8_t channel = 0;
        // How far an accidental holds to the end of its bar: for the letter
        // in every octave (the standard's default, as abc2midi plays it), in
        // its own octave, or for its note alone.
        Propagation propagation = Propagation::Pitch;
        std::map<int, int> bar_accidentals;  // accidental_slot -> alteration
        bool current_is_first = false;       // the voice being read is the first
        bool voice_in_body = false;
    };
    // Lengths under way: a broken rhythm's share for the next note, a tuplet.
    struct Rhythm {
        int broken_num = 3, broken_den = 1;  // %%MIDI ratio
        Ratio pending_factor = {1, 1};
        int tuplet_left = 0;
        Ratio tuplet_factor = {1, 1};
        // R:hornpipe, as abc2midi plays it: a broken rhythm of one > or <
        // 2:1, and in common time two plain eighths from a beat as C>D.
        bool hornpipe = false;
        bool common_time = true;   // the header's meter is 4/4, C or none
        bool next_eighth = false;  // the note given next is a plain eighth
        Ratio bar_position{};      // where the held note starts in its bar
    };
    // The last note or rest is held until nothing can change it any more (a
    // tie or broken rhythm after it); tempo changes after it wait with it.
    struct Held {
        Event note;
        bool has = false;
        bool eighth = false;  // a plain eighth, which may swing
        bool given = true;  // false: it belongs to the part before
        Event tempo;
        bool has_tempo = false;
        int bad_after = 0;
    };
    // The tones of the last note or chord, for ties that carry a pitch: one
    // note's, or a chord's (by place).
    struct CarriedTones {
        Carried one{};
        bool has_one = false;
        std::shared_ptr<const std::vector<Carried>> chord;
        bool all_tied = false;
    };
    // Events ready to be given, in order. Events are swapped in and out, so
    // that their tone lists are made once and used again.
    struct Queue {
        std::vector<Event> ready;
        std::size_t size = 0, next = 0;
        Event building;
    };
    using Handler = void (TuneEvents::*)(const LineText& s, std::size_t& i, int line);
    static const Handler HANDLERS[TOKEN_KINDS];

    bool fail(int line, std::string message) {
        if (!failed_) problem_ = {line, std::move(message)};
        failed_ = true;
        return false;
    }
    // Reading lines (abc_events.cpp).
    void step();
    bool next_line();
    void advance_line();
    void count_line();
    void read_line();
    void end_of_tune();
    bool field_value(const LineText& text, int line, std::string& value);
    bool continue_field(std::string& value, int line);
    void field_line(const LineText& text, int line, bool first_line);
    void end_of_header(std::string_view key, int line);
    // Fields and directives (abc_fields.cpp).
    bool header_field(char name, std::string_view value, int line);
    bool body_field(char name, std::string_view value, int line);
    bool directive(const LineText& text, int line);
    bool midi_directive(std::string_view command, std::string_view args, int line);
    void propagation_setting(std::string_view value);
    void instruction(std::string_view value);
    bool voice_field(std::string_view value, int line, bool in_header);
    bool key_field(std::string_view value, int line, bool tonic_allowed = true);
    static void meter_field(std::string_view value, Meter& meter);
    bool length_field(std::string_view value, int line);
    bool tempo_field(std::string_view value, int line, Ratio& ms_per_whole, bool& given);
    // Music (abc_music.cpp): the token at i_ with its handler.
    void music_token();
    void other_voice(const LineText& s, std::size_t& i, int line);
    bool inline_value(const LineText& s, std::size_t from, std::size_t to, int line, std::string& value);
    void skip_one(const LineText& s, std::size_t& i, int line);
    void comment(const LineText& s, std::size_t& i, int line);
    void skip_over(const LineText& s, std::size_t& i, int line);
    void annotation(const LineText& s, std::size_t& i, int line);
    void grace(const LineText& s, std::size_t& i, int line);
    void dotted_bar(const LineText& s, std::size_t& i, int line);
    void tuplet(const LineText& s, std::size_t& i, int line);
    void overlay_open(const LineText& s, std::size_t& i, int line);
    void overlay_close(const LineText& s, std::size_t& i, int line);
    void in_overlay(const LineText& s, std::size_t& i, int line);
    void slur(const LineText& s, std::size_t& i, int line);
    void overlay(const LineText& s, std::size_t& i, int line);
    void tie(const LineText& s, std::size_t& i, int line);
    void broken(const LineText& s, std::size_t& i, int line);
    void rhythm_field(std::string_view value);
    void mark_eighth(const Tone& tone, const Event& e);
    void swing(Event& next);
    void move_in_bar(const Event& event);
    void inline_field(const LineText& s, std::size_t& i, int line);
    void ending_token(const LineText& s, std::size_t& i, int line);
    void text_ending(const LineText& s, std::size_t& i, int line);
    void bar_token(const LineText& s, std::size_t& i, int line);
    void chord_token(const LineText& s, std::size_t& i, int line);
    void note_token(const LineText& s, std::size_t& i, int line);
    void rest(const LineText& s, std::size_t& i, int line);
    void bar_rest(const LineText& s, std::size_t& i, int line);
    void spacer(const LineText& s, std::size_t& i, int line);
    void unknown(const LineText& s, std::size_t& i, int line);
    bool bar(const LineText& s, std::size_t& i, int line);
    bool ending(const LineText& s, std::size_t& i, int line);
    // Notes and chords (abc_notes.cpp).
    bool note(const LineText& s, std::size_t& i, int line, bool in_chord, Tone& tone, Ratio& multiplier);
    int pitch_of(int letter, int octave, bool explicit_alter, int alter, Tone& tone);
    int accidental_slot(int letter, int where) const;
    bool chord(const LineText& s, std::size_t& i, int line);
    bool chord_member(const LineText& s, std::size_t& i, int line, bool& skipped);
    // Events out (abc_events.cpp).
    Event& fresh(EventKind kind, int line);
    void add_sounding(Event& event);
    void push(Event& event);
    void push_tempo(Event& event);
    void push_part(Event& event);
    void finish_held();
    void output(Event& event);
    void take_part_snapshot();
    // Before the body's first V: field, fields are the whole tune's.
    bool in_first_voice() const { return voice_.in_header || !voice_.voice_in_body || voice_.current_is_first; }

    const TuneText* tune_;
    Mode mode_;
    TuneFacts* facts_;
    Work* work_ = nullptr;
    TextReader text_;
    Problem problem_;
    bool failed_ = false;
    Place place_;
    VoiceState voice_;
    Rhythm rhythm_;
    Held held_;
    CarriedTones carried_;
    Queue queue_;
    bool part_ended_ = false;  // Part mode: the next label was met
    char label_ = 0;           // Check mode: a part label just read
};

// What reading the whole tune once finds out (TuneEvents in Check mode).
struct TuneFacts {
    int number = 0;                   // its X: field
    std::string title;                // its first T: field
    int32_t bar_ms = 0;               // one bar of the first meter at the first tempo; 0 for none
    Ratio header_ms_per_whole{};      // the tempo the body starts with
    std::vector<PartItem> parts_order;  // the header's P:; none for none
    bool any_part_label = false;      // the body has P: labels
    int bad_line = 0;                 // the first note or tempo too fine to count
    uint64_t bytes = 0;               // of the tune's text
    std::map<char, TuneEvents> parts; // each label's part, from its last label
};


}  // namespace abc
