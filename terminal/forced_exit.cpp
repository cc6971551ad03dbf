#include "terminal/forced_exit.h"

#include <unistd.h>

#include <chrono>

#include "console/host.h"
#include "files/temp_cleanup.h"

namespace {

// How long the watcher waits for anything but a file write.
constexpr auto GRACE = std::chrono::seconds(5);
// How often it looks whether a file write is under way.
constexpr auto LOOK_EVERY = std::chrono::milliseconds(20);

}  // namespace

void ForcedExit::ask(void (*wake)(void*), void* context) {
    int running = RUNNING;
    if (state_.compare_exchange_strong(running, ASKED)) wake(context);
    auto last_busy = std::chrono::steady_clock::now();
    std::unique_lock wait(lock_);
    while (state_ != DONE) {
        if (done_signal_.wait_for(wait, LOOK_EVERY, [this] { return state_ == DONE; })) break;
        auto now = std::chrono::steady_clock::now();
        if (file_write_under_way()) last_busy = now;
        else if (now - last_busy > GRACE) break;
    }
}

void ForcedExit::done() {
    {
        std::lock_guard guard(lock_);
        state_ = DONE;
    }
    done_signal_.notify_all();
}

void ForcedExit::run_if_asked() {
    if (state_ != ASKED) return;
    console_run_forced_exit();
    done();
    stay();
}

void ForcedExit::run_now() {
    if (state_ == DONE) return;
    console_run_forced_exit();
    done();
}

void ForcedExit::finished() { done(); }

void ForcedExit::stay() {
    // Every asynchronous signal is blocked here; the watcher ends the process.
    for (;;) ::pause();
}
