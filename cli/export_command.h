// --export: the song as it plays, to an audio file or a MIDI file.
#pragma once

#include "cli/command_line.h"

// The exit status: 0, or 1 after a one-line message on standard error.
int run_export(const Options& options, const char* program);
