/*
 * Tracks named temporary files in slots that go from FREE through FILLING to LIVE and back, so
 * that a removal that interrupts a fill passes over the half-written name.
 */
#include "files/temp_cleanup.h"

#include <limits.h>

#include <atomic>
#include <cstring>

#include "files/system_calls.h"

namespace {

// A replacement, its backup and a kept bad file at once,
// with room to spare.
constexpr int SLOTS = 8;
enum SlotState : int { FREE, FILLING, LIVE };

struct Slot {
    std::atomic<int> state{FREE};
    int dir = -1;
    char name[NAME_MAX + 1] = "";
};

Slot slots[SLOTS];
// A count, since writes nest: a directory's flush inside a file's write takes it to 2, then back
// to 1.
std::atomic<int> writes_under_way{0};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

}  // namespace

int remember_temp_file(int dir, const char* name) {
    if (std::strlen(name) > NAME_MAX) return -1;
    for (int i = 0; i < SLOTS; ++i) {
        int expected = FREE;
        if (!slots[i].state.compare_exchange_strong(expected, FILLING)) continue;
        slots[i].dir = dir;
        std::strcpy(slots[i].name, name);
        // Last, once directory and name are complete.
        slots[i].state.store(LIVE);
        return i;
    }
    return -1;
}

void forget_temp_file(int slot) {
    // Accepts the -1 of a full table.
    if (slot >= 0 && slot < SLOTS) slots[slot].state.store(FREE);
}

void remove_temp_files_now() {
    for (Slot& slot : slots)
        if (slot.state.load() == LIVE) system_calls().unlinkat(slot.dir, slot.name, 0);
}

void write_begins() { ++writes_under_way; }
void write_ends() { --writes_under_way; }
bool file_write_under_way() { return writes_under_way.load() > 0; }
