#include "sound/output_priority.h"

#include <pthread.h>
#include <sched.h>

namespace {

// Below the sound server's own (PulseAudio's default is 5), above every
// ordinary thread.
constexpr int OUTPUT_PRIORITY = 3;

}  // namespace

void raise_output_thread_priority() {
    sched_param param{};
    param.sched_priority = OUTPUT_PRIORITY;
    // Children forked from this thread start as ordinary threads again.
    if (pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param) != 0)
        (void)pthread_setschedparam(pthread_self(), SCHED_RR, &param);
}
