/*
 * Picks a sound format from a file name's ending and encodes mono float samples into an open
 * descriptor through libsndfile. open makes the handle that write and close use, so it comes
 * first; write can then be called block after block. close tells whether the file was finished,
 * while the destructor closes a handle still held and drops the result. A failing call leaves its
 * reason in error_.
 */
#include "transfer/audio_file.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <vector>

namespace {

bool ends_with_ignoring_case(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    name.remove_prefix(name.size() - suffix.size());
    // Only the name is lowered, so the suffix must be given in lower case.
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != suffix[i]) return false;
    return true;
}

}  // namespace

std::optional<AudioFormat> audio_format_for(std::string_view file_name) {
    if (ends_with_ignoring_case(file_name, ".wav")) return AudioFormat::Wav;
    if (ends_with_ignoring_case(file_name, ".flac")) return AudioFormat::Flac;
    if (ends_with_ignoring_case(file_name, ".ogg")) return AudioFormat::Ogg;
    return std::nullopt;
}

AudioWriter::~AudioWriter() {
    if (file_) sf_close(file_);
}

bool AudioWriter::open(int fd, AudioFormat format, int sample_rate) {
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = 1;
    switch (format) {
        case AudioFormat::Wav: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16; break;
        case AudioFormat::Flac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16; break;
        case AudioFormat::Ogg: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
    }
    // SF_FALSE leaves the descriptor open after sf_close: closing it stays with the caller.
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!file_) {
        error_ = sf_strerror(nullptr);
        return false;
    }
    // Vorbis is coded from floats; samples beyond full scale are clipped.
    pcm_ = format != AudioFormat::Ogg;
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool AudioWriter::write(std::span<const float> samples) {
    const auto count = static_cast<sf_count_t>(samples.size());
    sf_count_t written;
    if (pcm_) {
        // Our own conversion to 16 bits, the same for every PCM format
        // (libsndfile's WAV and FLAC writers round differently).
        pcm_buffer_.resize(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // For 0.5 this gives 16383.5, and adding 0.5 before the cut makes 16384; -0.5 gives
            // -16384. Full scale ends at 32767 or -32767, so the cast cannot overflow.
            const float v = std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f;
            pcm_buffer_[i] = static_cast<short>(v + std::copysign(0.5f, v));  // nearest, halves away from 0
        }
        written = sf_write_short(file_, pcm_buffer_.data(), count);
    } else {
        written = sf_write_float(file_, samples.data(), count);
    }
    if (written == count) return true;
    error_ = sf_strerror(file_);
    return false;
}

bool AudioWriter::close() {
    // Cleared before closing, so that the destructor does not close the handle again, even when
    // sf_close reports an error.
    SNDFILE* file = file_;
    file_ = nullptr;
    if (sf_close(file) == 0) return true;
    error_ = "cannot finish the file";
    return false;
}
