// A WAV file written as a stream (formats/audio_file.h open_stream): through
// a pipe, which cannot seek, it is byte for byte the file that the seekable
// writer makes of the same samples, header first; a reader that goes away
// is told as EPIPE.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "formats/audio_file.h"

namespace {

std::vector<float> samples_of(std::size_t count) {
    std::vector<float> x(count);
    for (std::size_t i = 0; i < count; ++i) x[i] = static_cast<float>((i * 37 % 200) / 100.0 - 1.0);
    return x;
}

// Writes `samples` in blocks of `block` with writer, already open.
bool write_blocks(AudioWriter& writer, const std::vector<float>& samples, std::size_t block) {
    for (std::size_t at = 0; at < samples.size(); at += block) {
        const std::size_t n = std::min(block, samples.size() - at);
        if (!writer.write(std::span<const float>(samples.data() + at, n))) return false;
    }
    return writer.close();
}

std::string file_bytes(const std::vector<float>& samples, int rate) {
    FILE* file = std::tmpfile();
    AudioWriter writer;
    EXPECT_TRUE(writer.open(fileno(file), AudioFormat::Wav, rate)) << writer.error();
    EXPECT_TRUE(write_blocks(writer, samples, 4096)) << writer.error();
    std::string bytes;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(file);
    return bytes;
}

// What the stream writes into a pipe, read by another thread.
std::string stream_bytes(const std::vector<float>& samples, int rate, std::size_t block) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    std::string bytes;
    std::thread reader([&] {
        char buffer[1 << 14];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    });
    {
        AudioWriter writer;
        EXPECT_TRUE(writer.open_stream(ends[1], rate, samples.size())) << writer.error();
        EXPECT_TRUE(write_blocks(writer, samples, block)) << writer.error();
    }
    close(ends[1]);
    reader.join();
    close(ends[0]);
    return bytes;
}

}  // namespace

TEST(AudioStreamTest, APipeGetsTheBytesOfTheFile) {
    struct Case {
        std::size_t samples;
        int rate;
        std::size_t block;
    };
    const Case cases[] = {{0, 48000, 4096}, {1, 48000, 4096}, {7, 8000, 3}, {48003, 48000, 4096}, {200000, 44100, 65536}};
    for (const Case& c : cases) {
        const std::vector<float> samples = samples_of(c.samples);
        const std::string expected = file_bytes(samples, c.rate);
        const std::string streamed = stream_bytes(samples, c.rate, c.block);
        EXPECT_EQ(streamed.size(), 44 + 2 * c.samples) << c.samples << " samples";
        EXPECT_TRUE(streamed == expected) << c.samples << " samples at " << c.rate << " Hz: the stream differs";
    }
}

// The samples written must be as many as the header says: fewer leave a
// header that does not match, which close() tells.
TEST(AudioStreamTest, FewerSamplesThanAnnouncedFailOnClose) {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    AudioWriter writer;
    ASSERT_TRUE(writer.open_stream(null, 48000, 1000));
    const std::vector<float> samples = samples_of(999);
    EXPECT_FALSE(write_blocks(writer, samples, 4096));
    EXPECT_FALSE(writer.error().empty());
    close(null);
}

TEST(AudioStreamTest, AReaderThatWentAwayIsEpipe) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    AudioWriter writer;
    ASSERT_TRUE(writer.open_stream(ends[1], 48000, 100000));
    EXPECT_FALSE(write_blocks(writer, samples_of(100000), 4096));
    EXPECT_EQ(writer.stream_error(), EPIPE);
    sigaction(SIGPIPE, &before, nullptr);
    close(ends[1]);
}
