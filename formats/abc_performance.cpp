#include "formats/abc_performance.h"

#include <algorithm>

#include "formats/abc_syntax.h"

namespace abc {

namespace {

constexpr MidiTime NEVER = static_cast<MidiTime>(~static_cast<unsigned __int128>(0) >> 1);

// A bad time (too fine to count) is 0: it is refused before it is used.
MidiTime to_units(const Ratio& ms) { return ms.bad() ? 0 : divide(2 * ms.n * UNITS_PER_MS + ms.d, 2 * ms.d); }

bool same(const Ratio& a, const Ratio& b) { return a.n == b.n && a.d == b.d; }

// A pitch as a MIDI key: moved by octaves into 0..127, so that it keeps its
// name (a C five octaves over c is a C), as the melody line moves it on
// into its own range.
int midi_key(int pitch) {
    if (pitch > 127) return pitch - (pitch - 127 + 11) / 12 * 12;
    if (pitch < 0) return pitch + (-pitch + 11) / 12 * 12;
    return pitch;
}

}  // namespace

void Performance::add_sound(MidiTime start, MidiTime end, uint8_t key, uint8_t channel, bool open, uint32_t* id) {
    // A note of no length is no note, unless a tie may lengthen it.
    if (!open && end <= start) return;
    uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
        sounds_[slot] = {start, end, key, channel, open, false};
    } else {
        slot = static_cast<uint32_t>(sounds_.size());
        sounds_.push_back({start, end, key, channel, open, false});
    }
    waiting_.push_back(slot);
    if (id) *id = slot;
}

void Performance::sound_until(int key, MidiTime end) {
    if (has_until_[key]) {
        if (end <= until_[key]) return;
        ends_.erase({until_[key], key});
    } else {
        has_until_[key] = true;
        ++sounding_[key];
    }
    until_[key] = end;
    ends_.insert({end, key});
}

void Performance::close_tie(uint32_t id) {
    Sound& s = sounds_[id];
    s.open = false;
    if (!s.started) return;  // still waiting, now with its end
    if (s.channel != PERCUSSION_CHANNEL) {
        --open_[s.key];
        --sounding_[s.key];
        sound_until(s.key, s.end);
    }
    release(id);
}

void Performance::sound(const Event& e) {
    const Ratio start = position_, stop = position_ + e.length;
    const Ratio stop_ms = ms_at(stop);
    if (stop.bad() || stop_ms.bad()) {
        bad_ = true;
        bad_line_ = e.line;
        return;
    }
    const MidiTime b = to_units(stop_ms);
    // Where this note starts, the one before mostly ended.
    MidiTime a = 0;
    bool a_known = last_known_ && same(start, last_stop_);
    if (a_known) a = last_units_;
    last_known_ = true;
    last_stop_ = stop;
    last_units_ = b;
    next_ties_.clear();
    for (const ToneGroup& g : e.groups) {
        auto open = std::lower_bound(ties_.begin(), ties_.end(), g.pitch,
                                     [](const std::pair<int, uint32_t>& t, int p) { return t.first < p; });
        if (open != ties_.end() && open->first == g.pitch) {
            // Every tone of this pitch goes on with the tied note.
            sounds_[open->second].end = b;
            if (g.tied) next_ties_.push_back(*open);
            continue;
        }
        if (!a_known) a = to_units(ms_at(start)), a_known = true;
        notes_ += g.tones;
        const auto key = static_cast<uint8_t>(midi_key(g.pitch));
        // The tones of one pitch sound alike, but for the last tied one.
        if (g.tied) {
            uint32_t id = 0;
            add_sound(a, b, key, e.channel, true, &id);
            next_ties_.push_back({g.pitch, id});
            if (g.tones > 1) add_sound(a, b, key, e.channel, false, nullptr);
        } else {
            add_sound(a, b, key, e.channel, false, nullptr);
        }
    }
    for (const auto& [pitch, id] : ties_) {
        auto kept = std::lower_bound(next_ties_.begin(), next_ties_.end(), pitch,
                                     [](const std::pair<int, uint32_t>& t, int p) { return t.first < p; });
        if (kept == next_ties_.end() || kept->first != pitch || kept->second != id) close_tie(id);
    }
    ties_.swap(next_ties_);
    position_ = stop;
    check_bar_size(e.line);
}

void Performance::change_tempo(Ratio ms_per_whole, int line) {
    last_known_ = false;
    if (same(tempos_.back().position, position_)) {
        tempos_.back().ms_per_whole = ms_per_whole;
    } else {
        tempos_.push_back({position_, ms_at(position_), ms_per_whole});
        check_bar_size(line);
    }
}

void Performance::bar() {
    bar_start_ = position_;
    const MidiTime at = to_units(ms_at(bar_start_));
    give(at);
    // Music past what the kept steps can last (each as long as a step may
    // be) keeps nothing more: silence or drums that go on and on end there.
    past_steps_ = past_steps_ ||
                  at > static_cast<MidiTime>(max_steps_) * MELODY_LONGEST_STEP_MS * UNITS_PER_MS;
    tempos_.erase(tempos_.begin(), tempos_.end() - 1);
}

void Performance::check_bar_size(int line) {
    if (waiting_.size() + tempos_.size() <= BAR_LIMIT) return;
    // What comes later in the bar comes later in time.
    give(to_units(ms_at(position_)));
    tempos_.erase(tempos_.begin(), tempos_.end() - 1);
    if (waiting_.size() > BAR_LIMIT / 2)
        refuse(line, "more than " + std::to_string(BAR_LIMIT / 2) + " notes at one moment are not supported");
}

// Gives the melody every moment before `before` (no later event can start
// a note before it); a tied note may still end where it ends now, so no
// moment from there on.
void Performance::give(MidiTime before) {
    for (const auto& tie : ties_) before = std::min(before, sounds_[tie.second].end);
    ready_.clear();
    std::erase_if(waiting_, [&](uint32_t id) {
        if (sounds_[id].start >= before) return false;
        ready_.push_back(id);
        return true;
    });
    std::sort(ready_.begin(), ready_.end(), [&](uint32_t x, uint32_t y) { return sounds_[x].start < sounds_[y].start; });
    std::size_t r = 0;
    for (;;) {
        MidiTime now = r < ready_.size() ? sounds_[ready_[r]].start : NEVER;
        if (!ends_.empty() && ends_.begin()->first < now) now = ends_.begin()->first;
        if (now >= before) break;
        bool changed = false;
        while (!ends_.empty() && ends_.begin()->first == now) {
            const int key = ends_.begin()->second;
            ends_.erase(ends_.begin());
            has_until_[key] = false;
            --sounding_[key];
            changed = true;
        }
        for (; r < ready_.size() && sounds_[ready_[r]].start == now; ++r) {
            const uint32_t id = ready_[r];
            Sound& s = sounds_[id];
            if (!s.open && s.end <= s.start) {
                release(id);
                continue;
            }
            if (s.channel == PERCUSSION_CHANNEL) {
                builder_.percussion_left_out();
                if (s.open) s.started = true;
                else release(id);
                continue;
            }
            started_[s.key] = true;
            changed = true;
            if (s.open) {
                s.started = true;
                ++open_[s.key];
                ++sounding_[s.key];
            } else {
                sound_until(s.key, s.end);
                release(id);
            }
        }
        if (changed) {
            builder_.moment(now, sounding_, started_);
            started_.fill(false);
        }
    }
}

bool Performance::finish(const TuneText& tune, Melody& melody, bool& cut, AbcProblem& problem) {
    if (refused_) {
        problem = problem_;
        return false;
    }
    const Ratio end_ms = ms_at(position_);
    if (bad_ || end_ms.bad()) {
        problem = {bad_ ? bad_line_ : tune.first_line, "the note lengths grow too fine to count"};
        return false;
    }
    // Whether it stopped so, before the notes held to the end add steps.
    const bool out_of_work_then = out_of_work();
    for (const auto& tie : ties_) close_tie(tie.second);
    ties_.clear();
    give(NEVER);
    melody = builder_.finish(to_units(end_ms));
    // The notes held to the end may be the ones that fill it.
    cut = melody.steps_found > max_steps_ || notes_ >= MAX_PERFORMED_NOTES || past_steps_;
    if (out_of_work_then && melody.steps.size() < max_steps_) {
        problem = {tune.first_line, "its repeats and parts play for too long to work out"};
        return false;
    }
    return true;
}

}  // namespace abc
