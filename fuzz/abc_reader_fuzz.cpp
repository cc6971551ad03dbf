// libFuzzer target for the ABC reader: whatever the text, and whichever
// tune (X:) and voice (V:) the first byte asks for, reading it from a file as
// --import does ends with a reason and a line inside the text, or with a
// melody that is a valid song; the same when the text is read 7 bytes at a
// time from memory (a block boundary anywhere); and that melody written as ABC (the export's layout at the
// song's quarter of 480 ms, where a unit of the score is a millisecond)
// reads back as the notes of the score, each boundary within half a 128th
// of the melody's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/abc_reader.h"
#include "formats/abc_writer.h"
#include "formats/byte_source.h"
#include "formats/melody_line.h"
#include "formats/score_layout.h"

#include <sys/mman.h>
#include <unistd.h>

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

// (start, end, pitch) of the score's notes, ties joined, in units.
std::vector<std::tuple<int64_t, int64_t, int>> notes_of(const Score& score) {
    std::vector<std::tuple<int64_t, int64_t, int>> out;
    int64_t bar_start = 0;
    for (const ScoreBar& bar : score.bars) {
        for (const ScoreNote& n : bar.notes) {
            if (n.pitch == 0) continue;
            const int64_t start = bar_start + n.start, end = start + n.units;
            if (n.tie_stop && !out.empty()) std::get<1>(out.back()) = end;
            else out.emplace_back(start, end, n.pitch);
        }
        bar_start += score.bar_units;
    }
    return out;
}

// What the first byte asks for, told by how it differs from the 'X' that
// most files begin with (so that a plain file asks for nothing): the tune
// X:1 to X:7 in its low three bits, the voice V:1, V:2 or V:S in the next
// two.
AbcRequest request_of(const uint8_t* data, size_t size) {
    AbcRequest request;
    request.max_steps = LIMIT;
    // An input is a few kilobytes: a megabyte read beyond it is played on
    // and on as well as 16 (read 7 bytes at a time, far slower).
    request.extra_play_bytes = 1 << 20;
    const unsigned choice = size > 0 ? static_cast<unsigned>(data[0] ^ 'X') : 0u;
    if ((choice & 7u) != 0) request.number = static_cast<int>(choice & 7u);
    static const char* const VOICES[] = {"", "1", "2", "S"};
    request.voice = VOICES[(choice >> 3) & 3u];
    return request;
}

// The text read from a file, as the import reads it: true or false, with the
// tune or the problem. One file in memory holds each input in turn.
bool read_from_file(const uint8_t* data, size_t size, const AbcRequest& request, AbcTune& tune, AbcProblem& problem) {
    static const int fd = memfd_create("abc_reader_fuzz", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0) fail("no memory file");
    for (size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) fail("cannot write the memory file");
        done += static_cast<size_t>(n);
    }
    FileBytes bytes(fd, size);
    return read_abc_tune(bytes, request, tune, problem);
}

// Whether two readings of a text agree.
bool same(const AbcTune& a, const AbcProblem& pa, const AbcTune& b, const AbcProblem& pb) {
    return pa.line == pb.line && pa.message == pb.message && a.melody.steps == b.melody.steps &&
           a.melody.steps_found == b.melody.steps_found && a.number == b.number && a.title == b.title &&
           a.bar_ms == b.bar_ms && a.voice == b.voice && a.passed_over == b.passed_over && a.cut == b.cut;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    const AbcRequest request = request_of(data, size);
    AbcTune tune, blocks;
    AbcProblem problem, blocks_problem;
    const bool read = read_from_file(data, size, request, tune, problem);
    MemoryBytes bytes({data, size});
    AbcRequest in_blocks = request;
    in_blocks.block_bytes = 7;
    if (read_abc_tune(bytes, in_blocks, blocks, blocks_problem) != read || !same(blocks, blocks_problem, tune, problem))
        fail("read a few bytes at a time, it reads different");
    if (!read) {
        if (problem.message.empty()) fail("refused without a reason");
        if (problem.line < 0 || static_cast<std::size_t>(problem.line) > lines) fail("a line outside the text");
        return 0;
    }
    const Melody& melody = tune.melody;
    if (melody.steps_found < melody.steps.size()) fail("fewer steps found than kept");
    if (melody.steps_found > LIMIT && !tune.cut) fail("cut and not told");
    if (!request.voice.empty() && tune.voice.empty()) fail("no voice read where one was asked for");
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
    const Score score = lay_out_score(steps, Meter{{4, 4}, QUARTER_NOTE_MS}, abc_can_repeat);
    const std::string abc = write_abc(score, "fuzz");
    AbcTune back;
    if (!read_abc_tune(abc, std::nullopt, LIMIT * 4, back, problem)) fail("cannot read back the written tune");
    const auto expected = notes_of(score);
    // A note rounded up past the longest song note comes back in two.
    for (const auto& [start, end, pitch] : expected)
        if (end - start > MELODY_LONGEST_STEP_MS) return 0;
    if (notes_of(back.melody) != expected) fail("the written tune reads back different");
    Melody written;
    written.steps.assign(melody.steps.begin(), melody.steps.begin() + static_cast<std::ptrdiff_t>(steps.size()));
    const auto played = notes_of(written);
    std::size_t k = 0;
    for (const auto& [start, end, pitch] : expected) {
        while (k < played.size() && std::get<0>(played[k]) + 8 < start) ++k;
        bool near = false;
        for (std::size_t j = k; j < played.size() && std::get<0>(played[j]) <= start + 8; ++j)
            near = near || std::get<2>(played[j]) == pitch;
        if (!near) fail("the score moves a note by more than half a 128th");
    }
    return 0;
}
