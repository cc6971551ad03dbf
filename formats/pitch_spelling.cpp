/*
 * Chooses a key signature from how long each pitch class sounds, and writes a pitch as letter,
 * alteration and octave in that key. Both rest on key_alter, which reads the signature off the
 * order of sharps or flats. spell_pitch looks for the pitch in the key's scale first; failing
 * that, it weighs the scale note below, raised, against the one above, lowered.
 */
#include "formats/pitch_spelling.h"

#include <cstdlib>

namespace {

// Semitones of each letter above C, indexed by step.
constexpr int NATURAL_PC[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr uint8_t SHARP_ORDER[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
constexpr uint8_t FLAT_ORDER[7] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F
constexpr int MAJOR_SCALE[7] = {0, 2, 4, 5, 7, 9, 11};

// The 12 keeps the remainder from going negative: C flat is 0 - 1 + 12 = 11.
int key_pc(int8_t fifths, uint8_t step) { return (NATURAL_PC[step] + key_alter(fifths, step) + 12) % 12; }

// The step whose pitch in the key is pc, or -1.
int step_in_key(int8_t fifths, int pc) {
    for (uint8_t s = 0; s < 7; ++s)
        if (key_pc(fifths, s) == pc) return s;
    return -1;
}

// E sharp, B sharp, C flat and F flat, which sound like a plain letter.
bool awkward(uint8_t step, int8_t alter) {
    return (alter == 1 && (step == 2 || step == 6)) || (alter == -1 && (step == 0 || step == 3));
}

SpelledPitch make(uint8_t pitch, uint8_t step, int8_t alter) {
    // The octave is the letter's, not the sounding pitch's, so the alteration comes off first: 59
    // as C flat gives 60 / 12 - 1 = 4, though B natural at 59 is in octave 3.
    const int octave = (pitch - alter - NATURAL_PC[step]) / 12 - 1;
    return {step, alter, static_cast<int8_t>(octave)};
}

}  // namespace

int8_t key_alter(int8_t fifths, uint8_t step) {
    for (int i = 0; i < std::abs(fifths) && i < 7; ++i) {
        if (fifths > 0 && SHARP_ORDER[i] == step) return 1;
        if (fifths < 0 && FLAT_ORDER[i] == step) return -1;
    }
    return 0;
}

int8_t key_for_durations(std::span<const uint64_t, 12> durations) {
    int8_t best = 0;
    uint64_t best_score = 0;
    bool first = true;
    // In the order that wins ties: 0, 1, -1, 2, -2, ...
    for (int k = 0; k <= 12; ++k) {
        const int8_t fifths = static_cast<int8_t>(k % 2 == 1 ? (k + 1) / 2 : -(k / 2));
        // Each fifth is 7 semitones; -1 gives -7, wrapped to 5, which is F.
        const int tonic = ((7 * fifths) % 12 + 12) % 12;
        uint64_t score = 0;
        for (int degree : MAJOR_SCALE) score += durations[(tonic + degree) % 12];
        // Strictly greater, so the earlier key keeps a tie. Keys 6 and -6 hold the same pitch
        // classes, so 6 wins over -6; with no durations the result is 0.
        if (first || score > best_score) {
            best = fifths;
            best_score = score;
            first = false;
        }
    }
    return best;
}

SpelledPitch spell_pitch(uint8_t pitch, uint8_t previous, int8_t fifths, bool minor) {
    const int pc = pitch % 12;
    const int in_key = step_in_key(fifths, pc);
    if (in_key >= 0) return make(pitch, static_cast<uint8_t>(in_key), key_alter(fifths, static_cast<uint8_t>(in_key)));

    struct Candidate {
        uint8_t step;
        int8_t alter;
        bool valid;
    };
    auto candidate = [&](int neighbour_pc, int8_t change) {
        const int step = step_in_key(fifths, neighbour_pc);
        if (step < 0) return Candidate{0, 0, false};
        // The change adds to what the key gives the letter. For F natural in D major, E raised is
        // the awkward E sharp and F sharp lowered is a plain F, so F is chosen even going up.
        const int alter = key_alter(fifths, static_cast<uint8_t>(step)) + change;
        return Candidate{static_cast<uint8_t>(step), static_cast<int8_t>(alter), alter >= -1 && alter <= 1};
    };
    const Candidate raised = candidate((pc + 11) % 12, 1);
    const Candidate lowered = candidate((pc + 1) % 12, -1);
    bool raise = fifths >= 0;  // neither up nor down: as the key leans
    if (previous != 0 && pitch > previous) raise = true;
    if (previous != 0 && pitch < previous) raise = false;
    const int major_tonic = ((7 * fifths) % 12 + 12) % 12;
    // Comes after the direction tests so that it overrides them.
    if (minor && pc == (major_tonic + 8) % 12) raise = true;  // the minor's leading tone
    const Candidate& first = raise ? raised : lowered;
    const Candidate& second = raise ? lowered : raised;
    for (const Candidate* c : {&first, &second})
        if (c->valid && !awkward(c->step, c->alter)) return make(pitch, c->step, c->alter);
    // An awkward letter is still better than a double sharp or flat.
    for (const Candidate* c : {&first, &second})
        if (c->valid) return make(pitch, c->step, c->alter);
    // Not reached for keys of up to six accidentals; C major's spelling.
    static constexpr uint8_t C_STEP[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    return make(pitch, C_STEP[pc], static_cast<int8_t>(pc - NATURAL_PC[C_STEP[pc]]));
}

// Undoes make(): C flat 4 is 12 * 5 + 0 - 1 = 59.
int spelled_midi(const SpelledPitch& s) { return 12 * (s.octave + 1) + NATURAL_PC[s.step] + s.alter; }
