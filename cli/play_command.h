// --play SONG: the song through the speaker as key 2 plays it, from its
// start, without the editor: the core's song file and player on the
// speaker host (the real clock and the speaker, no screen shown). While
// standard error is a terminal, one line there shows how far the play has
// come. Ctrl-C, SIGTERM and SIGHUP stop it at once, silent, the line
// cleared; the process then ends by that signal.
#pragma once

#include "cli/command_line.h"

// The exit status: 0 once played through; 1 after a one-line message on
// standard error when the song cannot be read.
int run_play(const Options& options, const char* program);
