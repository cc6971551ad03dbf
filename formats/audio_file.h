// Audio files through libsndfile: WAV and FLAC as 16-bit PCM (the same
// samples in both), Ogg as Vorbis, mono. The writer takes float samples (-1..1) in blocks and writes
// them to a seekable file descriptor that it does not close.
#pragma once

#include <sndfile.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class AudioFormat { Wav, Flac, Ogg };

// The format a file name's extension asks for (.wav, .flac, .ogg, in any
// case); none for another extension.
std::optional<AudioFormat> audio_format_for(std::string_view file_name);

class AudioWriter {
public:
    AudioWriter() = default;
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // False with the reason in error() when libsndfile refuses.
    bool open(int fd, AudioFormat format, int sample_rate);
    bool write(std::span<const float> samples);
    // Finishes the file (headers, last blocks); false when that fails.
    bool close();
    const std::string& error() const { return error_; }

private:
    SNDFILE* file_ = nullptr;
    bool pcm_ = true;
    std::vector<short> pcm_buffer_;  // one block as 16-bit samples
    std::string error_;
};
