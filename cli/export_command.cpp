#include "cli/export_command.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string_view>

#include "base/file_extension.h"
#include "cli/cli_message.h"
#include "cli/output_file.h"
#include "cli/same_file.h"
#include "cli/song_render.h"
#include "formats/abc_writer.h"
#include "formats/audio_file.h"
#include "formats/midi_writer.h"
#include "formats/musicxml_writer.h"
#include "formats/mxl_archive.h"
#include "formats/score_layout.h"
#include "formats/notation_format.h"
#include "formats/song_meter.h"
#include "process/process_signals.h"

namespace {

constexpr float SPEAKER_LEVEL = 0.2f;  // the speaker's level
// At 48000 Hz a block of 65536 samples lasts about 1.4 seconds.
constexpr std::size_t BLOCK_SAMPLES = 1 << 16;
// The 1024 bytes held back leave room for the header, since the outer RIFF size counts most of it
// along with the samples.
constexpr uint64_t WAV_MAX_DATA_BYTES = 0xFFFFFFFFull - 1024;  // its sizes are 32-bit

// The song's name for a title: its file name without the directory and the
// extension (ZIMBELA.TXT -> ZIMBELA).
std::string title_of(const std::string& song) {
    std::string name = song.substr(song.rfind('/') == std::string::npos ? 0 : song.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    // A dot in front is part of the name, so ".song" stays whole, and only the last extension
    // goes: "a.b.txt" becomes "a.b".
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? song : name;
}

// The audio file, rendered as the song plays a second time, a block at a
// time: to standard output as it is rendered (the length known, so the
// header goes first), into a file whole.
bool write_audio(SongSound& sound, AudioFormat format, int rate, uint64_t samples, OutputFile& out,
                 std::string& error) {
    AudioWriter writer;
    const bool opened =
        out.is_stream() ? writer.open_stream(out.fd(), rate, samples) : writer.open(out.fd(), format, rate);
    if (!opened) {
        error = "cannot be written: " + writer.error();
        return false;
    }
    ToneLogRender render(rate, sound.end_ms(), SPEAKER_LEVEL, BLOCK_SAMPLES,
                         [&](std::span<const float> block) { return writer.write(block); });
    const bool ok = sound.play([&](const ToneChange& change) { return render.change(change); }) && render.finish();
    if (ok && writer.close()) return true;
    // A reader that went away (`| head`) ends the program as it ends other
    // tools: by the signal of a closed pipe, without a word.
    if (writer.stream_error() == EPIPE) end_by_signal(SIGPIPE);
    error = "cannot be written: " + writer.error();
    return false;
}

// The beat and the meter of the export: what the options say, the rest
// found from the song.
Meter meter_of(const SongPlay& play, const Options& options) {
    MeterGiven given;
    given.tempo_bpm = options.tempo_bpm;
    given.signature = {static_cast<uint8_t>(options.meter_numerator), static_cast<uint8_t>(options.meter_denominator)};
    given.measure_ms = options.measure_ms;
    given.measure_given = options.measure_given;
    return find_meter(play.steps, given);
}

// The bytes of a MIDI file, a score or an ABC tune.
bool notation_bytes(Notation notation, const SongPlay& play, const Options& options, const char* program,
                    std::string& bytes, std::string& error) {
    const Meter meter = meter_of(play, options);
    if (notation == Notation::Midi) {
        const std::vector<uint8_t> midi = write_melody_midi(play.steps, play.end_ms, meter);
        bytes.assign(midi.begin(), midi.end());
        return true;
    }
    const std::string title = title_of(options.song);
    if (notation == Notation::Abc) {
        bytes = write_abc(lay_out_score(play.steps, meter, abc_can_repeat), title);
        return true;
    }
    const Score score = lay_out_score(play.steps, meter, [](uint16_t) { return true; });
    std::string software = version_text(program);
    if (!software.empty() && software.back() == '\n') software.pop_back();
    bytes = write_musicxml(score, title, software);
    if (notation == Notation::Mxl) {
        std::vector<uint8_t> archive;
        if (!write_mxl(bytes, archive, error)) {
            error = "cannot be compressed: " + error;
            return false;
        }
        bytes.assign(archive.begin(), archive.end());
    }
    return true;
}


int export_song(const Options& options, const char* program) {
    const bool to_stdout = options.file == "-";
    const std::optional<Notation> notation = to_stdout ? std::nullopt : notation_for(options.file);
    std::optional<AudioFormat> format = to_stdout ? AudioFormat::Wav : audio_format_for(options.file);
    if (!notation && !format)
        return fail(program, options.file, "unknown extension (.wav .flac .ogg .mid .musicxml .mxl .abc)");

    if (!to_stdout && same_file(options.song, options.file))
        return fail(program, options.file, "is the song file: the export would replace the song it reads");

    std::string error;
    OutputFile out;
    const std::string shown = to_stdout ? "standard output" : options.file;
    if (notation) {
        SongPlay play;
        if (!play_song_file(options.song, play, error)) return fail(program, options.song, error);
        std::string bytes;
        if (!notation_bytes(*notation, play, options, program, bytes, error)) return fail(program, options.file, error);
        if (!out.open(options.file, error)) return fail(program, shown, error);
        if (!out.write_all(bytes.data(), bytes.size(), error)) return fail(program, shown, error);
    } else {
        // The sound is not kept: it is played once for its length, and once
        // more into the file.
        SongSound sound;
        if (!sound.load(options.song, error)) return fail(program, options.song, error);
        const uint64_t samples =
            static_cast<uint64_t>(std::llround(sound.end_ms() * double(options.sample_rate) / 1000));
        if (format == AudioFormat::Wav && samples * 2 > WAV_MAX_DATA_BYTES)
            return fail(program, options.file, "the song plays too long for a WAV file at this rate");
        if (!out.open(options.file, error)) return fail(program, shown, error);
        if (!write_audio(sound, *format, options.sample_rate, samples, out, error)) return fail(program, shown, error);
    }
    if (!out.commit(error)) {
        // A reader that went away (`| head`) ends the program as it ends
        // other tools: by the signal of a closed pipe, without a word.
        if (out.reader_gone()) end_by_signal(SIGPIPE);
        return fail(program, shown, error);
    }
    return 0;
}

}  // namespace

int run_export(const Options& options, const char* program) {
    try {
        return export_song(options, program);
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes the usual one-line message and status 1 instead of ending
        // the program through an uncaught exception.
        return fail(program, options.song, "not enough memory to export it");
    }
}
