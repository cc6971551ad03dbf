#include "sound/output_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// PulseAudio's default for its own threads of ordinary class.
constexpr int OUTPUT_NICE = -11;

}  // namespace

void raise_output_thread_priority() {
    // On Linux a nice value is a thread's own: the thread's id, not the
    // process's. Refused without the right to it; then the thread stays as
    // it is.
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    if (getpriority(PRIO_PROCESS, thread) > OUTPUT_NICE) (void)setpriority(PRIO_PROCESS, thread, OUTPUT_NICE);
}

bool output_thread_priority_raised() {
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    return getpriority(PRIO_PROCESS, thread) <= OUTPUT_NICE;
}
