#include "cli/export_command.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "cli/output_file.h"
#include "cli/song_render.h"
#include "transfer/audio_file.h"
#include "transfer/midi_writer.h"
#include "transfer/time_signature.h"

namespace {

constexpr float SPEAKER_LEVEL = 0.2f;  // the speaker's level
constexpr std::size_t BLOCK_SAMPLES = 1 << 16;
constexpr uint64_t WAV_MAX_DATA_BYTES = 0xFFFFFFFFull - 1024;  // its sizes are 32-bit

int fail(const char* program, const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "%s: %s: %s\n", program, file.c_str(), reason.c_str());
    return 1;
}

bool ends_with_mid(std::string_view name) {
    if (name.size() < 4) return false;
    name.remove_prefix(name.size() - 4);
    return name[0] == '.' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'i' && (name[3] | 0x20) == 'd';
}

bool write_audio(const SongPlay& play, AudioFormat format, int rate, OutputFile& out, std::string& error) {
    AudioWriter writer;
    if (!writer.open(out.fd(), format, rate)) {
        error = "cannot be written: " + writer.error();
        return false;
    }
    bool ok = render_tone_log_blocks(play.changes, rate, play.end_ms, SPEAKER_LEVEL, BLOCK_SAMPLES,
                                     [&](std::span<const float> block) { return writer.write(block); });
    if (!ok) {
        error = "cannot be written: " + writer.error();
        return false;
    }
    if (!writer.close()) {
        error = "cannot be written: " + writer.error();
        return false;
    }
    return true;
}

}  // namespace

int run_export(const Options& options, const char* program) {
    const bool to_stdout = options.file == "-";
    const bool midi = !to_stdout && ends_with_mid(options.file);
    std::optional<AudioFormat> format = to_stdout ? AudioFormat::Wav : audio_format_for(options.file);
    if (!midi && !format) return fail(program, options.file, "unknown extension (.wav .flac .ogg .mid)");

    std::string error;
    SongPlay play;
    if (!play_song_file(options.song, play, error)) return fail(program, options.song, error);

    const uint64_t samples = static_cast<uint64_t>(std::llround(play.end_ms * double(options.sample_rate) / 1000));
    if (format == AudioFormat::Wav && samples * 2 > WAV_MAX_DATA_BYTES)
        return fail(program, options.file, "the song plays too long for a WAV file at this rate");

    OutputFile out;
    const std::string shown = to_stdout ? "standard output" : options.file;
    if (!out.open(options.file, error)) return fail(program, shown, error);
    if (midi) {
        std::vector<uint8_t> bytes = write_melody_midi(play.steps, play.end_ms, time_signature_for(options.measure_ms));
        if (!out.write_all(bytes.data(), bytes.size(), error)) return fail(program, shown, error);
    } else if (!write_audio(play, *format, options.sample_rate, out, error)) {
        return fail(program, shown, error);
    }
    if (!out.commit(error)) return fail(program, shown, error);
    return 0;
}
