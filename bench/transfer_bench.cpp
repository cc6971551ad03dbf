// Export and import of a 6000-note song (lengths of a sixteenth to a half,
// about 40 minutes): to WAV, MIDI, MusicXML, compressed MusicXML and ABC
// with the real command line code (load, play on the virtual host, write the
// file), and the MIDI file and the ABC tune back into a song file. Files go
// to $TMPDIR (or /tmp). bench/transfer_peers.sh times the same beside the
// programs that read and write these formats.
#include <benchmark/benchmark.h>

#include <string>

#include "cli/command_line.h"
#include "cli/export_command.h"
#include "cli/import_command.h"
#include "tests/scratch_directory.h"

namespace {

std::string six_thousand_notes() {
    static const int lengths[] = {120, 240, 360, 480, 960, 240};
    std::string text;
    for (int i = 0; i < 6000; ++i) {
        int pitch = i % 11 == 10 ? 0 : 48 + (i * 7) % 36;
        // Appended piece by piece: GCC 12 at -O3 takes " " + std::string for
        // an overlapping copy (-Wrestrict).
        text += ' ';
        text += std::to_string(pitch);
        text += ' ';
        text += std::to_string(lengths[i % 6]);
        if (i % 8 == 7) text += "\n";
    }
    return text + "\n";
}

Options export_to(const char* file) {
    Options o;
    o.action = Action::Export;
    o.file = file;
    return o;
}

void BM_ExportWav(benchmark::State& state) {
    ScratchDirectory dir;
    write_file("ZIMBELA.TXT", six_thousand_notes());
    for (auto _ : state)
        if (run_export(export_to("song.wav"), "bench") != 0) state.SkipWithError("export failed");
    state.counters["MB"] = static_cast<double>(read_file("song.wav").size()) / 1e6;
}
BENCHMARK(BM_ExportWav)->Unit(benchmark::kMillisecond);

void BM_ExportMidi(benchmark::State& state) {
    ScratchDirectory dir;
    write_file("ZIMBELA.TXT", six_thousand_notes());
    for (auto _ : state)
        if (run_export(export_to("song.mid"), "bench") != 0) state.SkipWithError("export failed");
    state.counters["KB"] = static_cast<double>(read_file("song.mid").size()) / 1e3;
}
BENCHMARK(BM_ExportMidi)->Unit(benchmark::kMillisecond);

void export_bench(benchmark::State& state, const char* file) {
    ScratchDirectory dir;
    write_file("ZIMBELA.TXT", six_thousand_notes());
    for (auto _ : state)
        if (run_export(export_to(file), "bench") != 0) state.SkipWithError("export failed");
    state.counters["KB"] = static_cast<double>(read_file(file).size()) / 1e3;
}
void BM_ExportMusicXml(benchmark::State& state) { export_bench(state, "song.musicxml"); }
BENCHMARK(BM_ExportMusicXml)->Unit(benchmark::kMillisecond);
void BM_ExportMxl(benchmark::State& state) { export_bench(state, "song.mxl"); }
BENCHMARK(BM_ExportMxl)->Unit(benchmark::kMillisecond);
void BM_ExportAbc(benchmark::State& state) { export_bench(state, "song.abc"); }
BENCHMARK(BM_ExportAbc)->Unit(benchmark::kMillisecond);

void BM_ImportAbc(benchmark::State& state) {
    ScratchDirectory dir;
    write_file("ZIMBELA.TXT", six_thousand_notes());
    if (run_export(export_to("song.abc"), "bench") != 0) state.SkipWithError("export failed");
    Options o;
    o.action = Action::Import;
    o.file = "song.abc";
    o.song = "imported.txt";
    for (auto _ : state)
        if (run_import(o, "bench") != 0) state.SkipWithError("import failed");
}
BENCHMARK(BM_ImportAbc)->Unit(benchmark::kMillisecond);

void BM_ImportMidi(benchmark::State& state) {
    ScratchDirectory dir;
    write_file("ZIMBELA.TXT", six_thousand_notes());
    if (run_export(export_to("song.mid"), "bench") != 0) state.SkipWithError("export failed");
    Options o;
    o.action = Action::Import;
    o.file = "song.mid";
    o.song = "imported.txt";
    for (auto _ : state)
        if (run_import(o, "bench") != 0) state.SkipWithError("import failed");
}
BENCHMARK(BM_ImportMidi)->Unit(benchmark::kMillisecond);

}  // namespace
