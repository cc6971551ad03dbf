// The virtual file behind libsndfile when an audio file goes to a stream (a
// pipe, standard output) as it is rendered. libsndfile writes a WAV header
// first and finishes it when the file is closed, seeking back to it; a
// stream cannot go back. With the length known before the first sample,
// the finished header is known too: libsndfile makes it once for a file of
// that length whose samples are thrown away (the probe), and the stream then
// sends that header in place of the unfinished one, the samples as they
// come, and checks at the end that libsndfile finished its header to the
// same bytes.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

class AudioStream {
public:
    // Ahead of the file: keeps what is written at the start, throws the
    // rest away.
    static AudioStream probe();
    // For the file itself, written to fd: `header` is the finished header.
    static AudioStream to(int fd, std::string header);

    // The callbacks of sf_open_virtual, with this object as their user data.
    static SF_VIRTUAL_IO& calls();

    // The probe: the bytes written so far (right after the open: the
    // header's size).
    std::size_t written() const { return static_cast<std::size_t>(length_); }
    // The probe's header as it is once the file is closed.
    std::string header() const { return head_.substr(0, header_size_); }
    void set_header_size(std::size_t size) { header_size_ = size; }

    // The stream, after the file is closed: sends the header if no sample
    // came, and checks it. False with the reason in error_number()
    // (0: libsndfile finished its header otherwise).
    bool finish();
    int error_number() const { return error_; }

private:
    sf_count_t write(const void* bytes, sf_count_t count);
    sf_count_t seek(sf_count_t offset, int whence);
    bool send(const char* bytes, std::size_t count);

    int fd_ = -1;           // -1: the probe
    std::string head_;      // what libsndfile wrote before its samples
    std::string header_;    // the stream: the finished header
    std::size_t header_size_ = 0;
    bool header_sent_ = false;
    sf_count_t position_ = 0;
    sf_count_t length_ = 0;
    int error_ = 0;
};
