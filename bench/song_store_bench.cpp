// Renumbering a full song of 6000 notes, with a repeat mark every 16 notes.
#include <benchmark/benchmark.h>

#include "song/song_store.h"

namespace {

void fill_song() {
    reset_song_store();
    for (int i = 0; i < MAX_NOTES; ++i) {
        // Entries 15, 31, 47 and so on become repeat marks; the others take pitches 40 to 89 and
        // lengths from entries 1 to 13 of length_steps.
        if (i % 16 == 15)
            note_table[i] = {-2, 8};
        else
            note_table[i] = {static_cast<int16_t>(40 + i % 50), length_steps[1 + i % 13]};
    }
    note_count = MAX_NOTES;
    // The end mark follows the last note, at index MAX_NOTES.
    note_table[MAX_NOTES] = {PITCH_END, 0};
}

void BM_RenumberSong6000(benchmark::State& state) {
    fill_song();
    for (auto _ : state) {
        renumber_song();
        benchmark::DoNotOptimize(note_info[MAX_NOTES - 1]);
    }
    state.counters["notes"] = note_count;
}
BENCHMARK(BM_RenumberSong6000)->Unit(benchmark::kMicrosecond);

}  // namespace
