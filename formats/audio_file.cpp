#include "formats/audio_file.h"

#include "base/file_extension.h"
#include "base/shared_library.h"
#include "formats/audio_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The libsndfile calls we make, found in the library when the first audio
// file is written: a program that writes none never loads it and the
// codecs' libraries it pulls in. (sndfile.h has no version to check.)
struct SndfileLibrary {
    SharedLibrary library{ZIMBELA_SNDFILE_SONAME};
    decltype(&sf_open_fd) open_fd = nullptr;
    decltype(&sf_open_virtual) open_virtual = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
    decltype(&sf_command) command = nullptr;
    decltype(&sf_seek) seek = nullptr;
    decltype(&sf_write_short) write_short = nullptr;
    decltype(&sf_write_float) write_float = nullptr;
    decltype(&sf_close) close = nullptr;
    bool loaded = false;

    bool load() {
        if (!loaded)
            loaded = library.open() && library.find(open_fd, "sf_open_fd") &&
                     library.find(open_virtual, "sf_open_virtual") && library.find(strerror, "sf_strerror") &&
                     library.find(command, "sf_command") && library.find(seek, "sf_seek") &&
                     library.find(write_short, "sf_write_short") &&
                     library.find(write_float, "sf_write_float") && library.find(close, "sf_close");
        return loaded;
    }
};

SndfileLibrary sndfile;

}  // namespace

std::optional<AudioFormat> audio_format_for(std::string_view file_name) {
    if (has_extension(file_name, ".wav")) return AudioFormat::Wav;
    if (has_extension(file_name, ".flac")) return AudioFormat::Flac;
    if (has_extension(file_name, ".ogg")) return AudioFormat::Ogg;
    return std::nullopt;
}

namespace {

SF_INFO info_for(AudioFormat format, int sample_rate) {
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = 1;
    switch (format) {
        case AudioFormat::Wav: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16; break;
        case AudioFormat::Flac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16; break;
        case AudioFormat::Ogg: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
    }
    return info;
}

}  // namespace

AudioWriter::AudioWriter() = default;

AudioWriter::~AudioWriter() {
    if (file_) sndfile.close(file_);
}

bool AudioWriter::configure(AudioFormat format) {
    if (!file_) {
        error_ = sndfile.strerror(nullptr);
        return false;
    }
    // Vorbis is coded from floats; samples beyond full scale are clipped.
    pcm_ = format != AudioFormat::Ogg;
    sndfile.command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool AudioWriter::open(int fd, AudioFormat format, int sample_rate) {
    if (!sndfile.load()) {
        error_ = sndfile.library.unavailable("libsndfile (libsndfile1)");
        return false;
    }
    SF_INFO info = info_for(format, sample_rate);
    file_ = sndfile.open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    return configure(format);
}

bool AudioWriter::open_stream(int fd, int sample_rate, uint64_t frames) {
    if (!sndfile.load()) {
        error_ = sndfile.library.unavailable("libsndfile (libsndfile1)");
        return false;
    }
    // The header of a file of that length, from a file that is never
    // stored: its last sample written past a seek to it, so that
    // libsndfile finishes the header for that many samples on close.
    AudioStream probe = AudioStream::probe();
    SF_INFO info = info_for(AudioFormat::Wav, sample_rate);
    SNDFILE* ahead = sndfile.open_virtual(&AudioStream::calls(), SFM_WRITE, &info, &probe);
    if (!ahead) {
        error_ = sndfile.strerror(nullptr);
        return false;
    }
    probe.set_header_size(probe.written());
    const short silence = 0;
    if (frames > 0 && (sndfile.seek(ahead, static_cast<sf_count_t>(frames - 1), SEEK_SET) < 0 ||
                       sndfile.write_short(ahead, &silence, 1) != 1)) {
        error_ = sndfile.strerror(ahead);
        sndfile.close(ahead);
        return false;
    }
    sndfile.close(ahead);
    stream_ = std::make_unique<AudioStream>(AudioStream::to(fd, probe.header()));
    info = info_for(AudioFormat::Wav, sample_rate);
    file_ = sndfile.open_virtual(&AudioStream::calls(), SFM_WRITE, &info, stream_.get());
    return configure(AudioFormat::Wav);
}

int AudioWriter::stream_error() const { return stream_ ? stream_->error_number() : 0; }

bool AudioWriter::write(std::span<const float> samples) {
    const auto count = static_cast<sf_count_t>(samples.size());
    sf_count_t written;
    if (pcm_) {
        // Our own conversion to 16 bits, the same for every PCM format
        // (libsndfile's WAV and FLAC writers round differently).
        pcm_buffer_.resize(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const float v = std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f;
            pcm_buffer_[i] = static_cast<short>(v + std::copysign(0.5f, v));  // nearest, halves away from 0
        }
        written = sndfile.write_short(file_, pcm_buffer_.data(), count);
    } else {
        written = sndfile.write_float(file_, samples.data(), count);
    }
    if (written == count) return true;
    error_ = stream_error() ? std::strerror(stream_error()) : sndfile.strerror(file_);
    return false;
}

bool AudioWriter::close() {
    SNDFILE* file = file_;
    file_ = nullptr;
    if (sndfile.close(file) != 0) {
        error_ = "cannot finish the file";
        return false;
    }
    if (stream_ && !stream_->finish()) {
        error_ = stream_->error_number() ? std::strerror(stream_->error_number())
                                         : "the header does not match the samples written";
        return false;
    }
    return true;
}
