// Ending from outside: the signal watcher asks, and the program's thread
// runs the core's exit procedure (keep unsaved edits) at its next wait,
// pause or key test, where the song is never half changed, then stays
// there until the watcher ends the process. Each of those places looks for
// the request after it has emptied the wake-up pipe and before it blocks,
// so that no request waits for a key or the end of a long note.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

class ForcedExit {
public:
    // The watcher's side: asks (wake tells the program's thread to look) and
    // waits until the exit procedure has run. A file write under way (a slow
    // disk) is waited for however long it takes; anything else that holds
    // the program's thread does not hold up the end for more than a few
    // seconds.
    void ask(void (*wake)(void*), void* context);
    bool asked() const { return state_ == ASKED; }
    // The program's side: runs the exit procedure and stays, if asked.
    void run_if_asked();
    // Runs it now, unless the program has ended its own way (a hang-up).
    void run_now();
    // The program has ended its own way: a signal now need not wait.
    void finished();
    [[noreturn]] static void stay();

private:
    enum State { RUNNING, ASKED, DONE };
    void done();

    std::atomic<int> state_{RUNNING};
    std::mutex lock_;
    std::condition_variable done_signal_;
};
