// Renumbering a full song of 6000 notes, with a repeat mark every 16 notes.
#include <benchmark/benchmark.h>

#include "song/song_store.h"

namespace {

// Each sixteenth entry is the mark {-2, 8}, the last one included, as 6000 is 375 times 16. The
// others take pitches 40 to 89 and entries 1 to 13 of length_steps, so its entry 0 is left out.
void fill_song() {
    static Note notes[MAX_NOTES];
    for (int i = 0; i < MAX_NOTES; ++i) {
        if (i % 16 == 15)
            notes[i] = {-2, 8};
        else
            notes[i] = {static_cast<int16_t>(40 + i % 50), length_steps[1 + i % 13]};
    }
    reset_song_store();
    song_store_assign(notes, DEFAULT_MEASURE_LENGTH);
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
