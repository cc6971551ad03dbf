// Audio files through libsndfile: WAV and FLAC as 16-bit PCM (the same
// samples in both), Ogg as Vorbis, mono. The writer takes float samples (-1..1) in blocks and writes
// them to a seekable file descriptor that it does not close, or as a WAV
// stream (a pipe) whose length is known before the first sample.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class AudioFormat { Wav, Flac, Ogg };

class AudioStream;

// The format a file name's extension asks for (.wav, .flac, .ogg, in any
// case); none for another extension.
std::optional<AudioFormat> audio_format_for(std::string_view file_name);

class AudioWriter {
public:
    AudioWriter();
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // False with the reason in error() when libsndfile refuses.
    bool open(int fd, AudioFormat format, int sample_rate);
    // A WAV file of `frames` samples written to fd as it goes, never seeking
    // back: the header first, then the samples as they are written.
    bool open_stream(int fd, int sample_rate, uint64_t frames);
    bool write(std::span<const float> samples);
    // Finishes the file (headers, last blocks); false when that fails.
    bool close();
    const std::string& error() const { return error_; }
    // The error number of a failed write to the stream (EPIPE: the reader
    // has gone), or 0.
    int stream_error() const;

private:
    bool configure(AudioFormat format);

    SNDFILE* file_ = nullptr;
    std::unique_ptr<AudioStream> stream_;
    bool pcm_ = true;
    std::vector<short> pcm_buffer_;  // one block as 16-bit samples
    std::string error_;
};
