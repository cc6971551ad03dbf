/*
 * Runs work on its own detached thread and returns when it reports through Done or the wait runs
 * out, whichever comes first.
 */
#include "terminal/bounded_run.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

struct Done {
    std::mutex lock;
    std::condition_variable signal;
    bool done = false;
};

}  // namespace

void run_bounded(void (*work)(void*), void (*instead)(void*), void* context, std::chrono::milliseconds wait) {
    // Never freed: the thread may outlive the wait, and the process ends.
    Done* done = new (std::nothrow) Done;
    std::thread worker;
    try {
        if (done)
            worker = std::thread([work, context, done] {
                work(context);
                std::lock_guard guard(done->lock);
                done->done = true;
                done->signal.notify_all();
            });
    } catch (const std::system_error&) {
    }
    if (!worker.joinable()) {
        instead(context);
        return;
    }
    // After a timeout work is still running, so context must outlive this call.
    worker.detach();
    std::unique_lock held(done->lock);
    // The flag covers work that finished before this wait began, whose notification nobody heard.
    done->signal.wait_for(held, wait, [done] { return done->done; });
}
