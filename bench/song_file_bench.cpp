// The song file with a full song of 6000 notes: load, renumber and save,
// alone and together (the goal is under 5 ms for the three); and the load of
// a file whose third number has 64 MiB of digits, which is bad as soon as the
// number leaves the 16-bit range. Saving flushes
// to the disk under $TMPDIR (or /tmp); set TMPDIR to measure another disk.
#include <benchmark/benchmark.h>

#include <string>

#include "virtual_host/virtual_host.h"
#include "song/load_save.h"
#include "song/song_file.h"
#include "song/song_store.h"
#include "tests/scratch_directory.h"

namespace {

// 6000 notes over the whole range of pitches and standard lengths, with a
// repeat mark now and then, saved to ZIMBELA.TXT.
void save_full_song() {
    static Note notes[MAX_NOTES];
    for (int16_t i = 0; i < MAX_NOTES; ++i) {
        Note note{static_cast<int16_t>(PITCH_LOWEST + i * 7 % 100), length_steps[1 + i % 13]};
        if (i % 50 == 49) note = {-2, 8};
        if (i % 17 == 0) note.pitch = PITCH_REST;
        notes[i] = note;
    }
    reset_song_store();
    song_store_assign(notes, DEFAULT_MEASURE_LENGTH);
    renumber_song();
    save_song();
}

void BM_Load(benchmark::State& state) {
    ScratchDirectory dir;
    VirtualHost host;
    save_full_song();
    for (auto _ : state) {
        load_song();
        benchmark::DoNotOptimize(note_count);
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_Renumber(benchmark::State& state) {
    ScratchDirectory dir;
    VirtualHost host;
    save_full_song();
    for (auto _ : state) {
        renumber_song();
        benchmark::DoNotOptimize(note_info);
    }
}
BENCHMARK(BM_Renumber)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
    ScratchDirectory dir;
    VirtualHost host;
    save_full_song();
    for (auto _ : state) save_song();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(read_file(SONG_FILE_NAME).size()));
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_LoadRenumberSave(benchmark::State& state) {
    ScratchDirectory dir;
    VirtualHost host;
    save_full_song();
    for (auto _ : state) {
        load_song();
        renumber_song();
        save_song();
    }
}
BENCHMARK(BM_LoadRenumberSave)->Unit(benchmark::kMillisecond);

void BM_LoadHugeNumber(benchmark::State& state) {
    ScratchDirectory dir;
    VirtualHost host;
    write_file(SONG_FILE_NAME, "60 480 " + std::string(64 << 20, '1') + "\n");
    for (auto _ : state) {
        load_song();
        benchmark::DoNotOptimize(note_count);
    }
}
BENCHMARK(BM_LoadHugeNumber)->Unit(benchmark::kMicrosecond);

}  // namespace
