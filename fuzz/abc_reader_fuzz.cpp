// libFuzzer target for the ABC reader: whatever the text, reading ends with
// a reason and a line inside the text, or with notes in order; their melody
// is a valid song; and that melody written as ABC (the export's layout in
// 128ths) reads back as the same notes at the 128ths they were written at.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/abc_reader.h"
#include "transfer/abc_writer.h"
#include "transfer/melody_line.h"
#include "transfer/score_layout.h"

namespace {

constexpr std::size_t LIMIT = 6000;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "abc reader fuzz: %s\n", what);
    std::abort();
}

// (start, end, pitch) of the notes, in ms.
std::vector<std::tuple<int64_t, int64_t, int>> notes_of(const Melody& m) {
    std::vector<std::tuple<int64_t, int64_t, int>> out;
    int64_t t = 0;
    for (const MelodyStep& s : m.steps) {
        if (s.pitch != 0) out.emplace_back(t, t + s.length_ms, s.pitch);
        t += s.length_ms;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    AbcTune tune;
    AbcProblem problem;
    if (!read_abc_tune(text, std::nullopt, tune, problem)) {
        if (problem.message.empty()) fail("refused without a reason");
        if (problem.line < 0 || static_cast<std::size_t>(problem.line) > lines) fail("a line outside the text");
        return 0;
    }
    for (std::size_t i = 0; i < tune.music.notes.size(); ++i) {
        const MidiNote& n = tune.music.notes[i];
        if (n.end <= n.start || n.start < 0 || n.key > 127) fail("a bad note");
        if (i > 0 && tune.music.notes[i - 1].start > n.start) fail("notes out of order");
    }
    const Melody melody = melody_line(tune.music, LIMIT);
    for (const MelodyStep& s : melody.steps)
        if ((s.pitch != 0 && (s.pitch < MELODY_LOWEST_PITCH || s.pitch > MELODY_HIGHEST_PITCH)) || s.length_ms < 1)
            fail("a step that is no song note");

    // The melody through the export and back, at most ten minutes of it.
    std::vector<PlayedNote> steps;
    uint32_t at = 0;
    for (const MelodyStep& s : melody.steps) {
        if (at > 600'000) break;
        steps.push_back({at, static_cast<uint32_t>(s.length_ms), static_cast<uint8_t>(s.pitch),
                         static_cast<uint16_t>(steps.size())});
        at += static_cast<uint32_t>(s.length_ms);
    }
    if (steps.empty()) return 0;
    const std::string abc = write_abc(lay_out_score(steps, {4, 4}, abc_can_repeat), "fuzz");
    AbcTune back;
    if (!read_abc_tune(abc, std::nullopt, back, problem)) fail("cannot read back the written tune");
    auto grid = [](int64_t ms) { return (2 * ms + SCORE_UNIT_MS) / (2 * SCORE_UNIT_MS) * SCORE_UNIT_MS; };
    std::vector<std::tuple<int64_t, int64_t, int>> expected;
    Melody written;
    written.steps.assign(melody.steps.begin(), melody.steps.begin() + static_cast<std::ptrdiff_t>(steps.size()));
    for (const auto& [start, end, pitch] : notes_of(written)) {
        // A note rounded up past the longest song note comes back in two.
        if (grid(end) - grid(start) > MELODY_LONGEST_STEP_MS) return 0;
        if (grid(end) > grid(start)) expected.emplace_back(grid(start), grid(end), pitch);
    }
    if (notes_of(melody_line(back.music, LIMIT * 4)) != expected) fail("the written tune reads back different");
    return 0;
}
