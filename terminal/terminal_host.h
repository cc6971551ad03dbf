// The host of the real programs: the emulated machine in the user's
// terminal, with the speaker and the monotonic clock.
#pragma once

#include "console/host.h"

// Takes over the terminal (alternate screen, keys, signals) as a DOS/V
// machine or, with pc98, as a PC-98, and opens the speaker. nullptr when
// there is no usable terminal; the reason is on standard error then.
Host* terminal_host_open(bool pc98);

// Silences the speaker and gives the terminal back as it was.
void terminal_host_close();
