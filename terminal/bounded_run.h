// Work that must not hold up the program's end (giving a stalled terminal
// back): run in a thread of its own and waited for at most a given time,
// after which the thread is left to finish alone; where no thread can be
// made (no memory left), other work that needs none runs here instead.
#pragma once

#include <chrono>

void run_bounded(void (*work)(void*), void (*instead)(void*), void* context, std::chrono::milliseconds wait);
