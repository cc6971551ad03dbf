// The one write_all (files/write_all.h): every byte through a pipe that is
// full now and then, without spinning on a non-blocking one; an interrupted
// write given up when asked, and only then.
#include "files/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

constexpr std::size_t MEGABYTE = 1 << 20;

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
    return bytes;
}

// Reads everything from fd until its end, slowly at first.
std::string drain(int fd) {
    std::string got;
    char buffer[4096];
    for (int reads = 0;; ++reads) {
        if (reads < 20) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// CPU time this process has used, in seconds.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(WriteAllTest, EveryByteThroughABlockingPipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string bytes = pattern(MEGABYTE);
    std::string got;
    std::thread reader([&] { got = drain(fds[0]); });
    EXPECT_TRUE(write_all(fds[1], bytes.data(), bytes.size()));
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(got, bytes);
}

// A terminal left in non-blocking mode: the writes meet EAGAIN whenever the
// reader lags, and write_all waits for room instead of trying again at once.
TEST(WriteAllTest, EveryByteThroughANonBlockingPipeWithoutSpinning) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    fcntl(fds[0], F_SETFL, 0);  // the reader blocks
    const std::string bytes = pattern(MEGABYTE);
    std::string got;
    std::atomic<bool> started{false};
    std::thread reader([&] {
        started = true;
        // Nothing is read for a while: the pipe fills and stays full.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        got = drain(fds[0]);
    });
    while (!started) std::this_thread::yield();
    double before = cpu_seconds();
    EXPECT_TRUE(write_all(fds[1], bytes.data(), bytes.size()));
    double used = cpu_seconds() - before;
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(got, bytes);
    // Spinning on EAGAIN for the 300 ms would take them all.
    EXPECT_LT(used, 0.15);
}

void no_op(int) {}

// A writer blocked in a full pipe, interrupted by a signal: it goes on
// unless asked to stop, then stops with ECANCELED.
TEST(WriteAllTest, AnInterruptedWriteStopsOnlyWhenAsked) {
    struct sigaction action {};
    action.sa_handler = no_op;  // no SA_RESTART: the write returns
    sigemptyset(&action.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGURG, &action, &before), 0);
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "asked to stop" : "not asked");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string bytes = pattern(MEGABYTE);
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        bool written = true;
        int error = 0;
        pthread_t writer_thread;
        std::thread writer([&] {
            writer_thread = pthread_self();
            written = write_all(fds[1], bytes.data(), bytes.size(), &stop);
            error = errno;
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pipe is full
        ASSERT_FALSE(done);
        stop = cancel;
        // The signal may come just before the write blocks: again until it ends.
        std::string got;
        std::thread reader;
        if (!cancel) reader = std::thread([&] { got = drain(fds[0]); });
        for (int i = 0; i < 100 && !done; ++i) {
            pthread_kill(writer_thread, SIGURG);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        writer.join();
        close(fds[1]);
        if (reader.joinable()) reader.join();
        close(fds[0]);
        if (cancel) {
            EXPECT_FALSE(written);
            EXPECT_EQ(error, ECANCELED);
        } else {
            EXPECT_TRUE(written);
            EXPECT_EQ(got, bytes);
        }
    }
    sigaction(SIGURG, &before, nullptr);
}

TEST(WriteAllTest, AClosedPipeFailsWithEpipe) {
    auto before = std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    EXPECT_FALSE(write_all(fds[1], "x", 1));
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
    std::signal(SIGPIPE, before);
}

}  // namespace
