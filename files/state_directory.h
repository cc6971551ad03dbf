// Where a program keeps what the user must not lose when nothing else will
// take it: $XDG_STATE_HOME/<program>, by default ~/.local/state/<program>.
#pragma once

#include <cstddef>

// Writes the directory into `out`, made (mode 0700) if need be. False when
// there is no home to find it in or it cannot be made.
bool state_directory(const char* program, char* out, std::size_t size);

// The directory for temporary files: $TMPDIR when it names one, else /tmp.
const char* temp_directory();
