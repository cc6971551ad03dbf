#include "sound/render_host.h"

void RenderHost::limit_play(uint64_t more_ms, std::size_t more_changes) {
    time_limit_ms_ = now_ms_ + more_ms;
    change_limit_ = log_.size() + more_changes;
}

bool RenderHost::limit_reached() const { return now_ms_ > time_limit_ms_ || log_.size() >= change_limit_; }

// Only what key_waiting reported can be read: an Escape, the way out of any
// wait.
int RenderHost::read_byte() { return 0x1B; }
