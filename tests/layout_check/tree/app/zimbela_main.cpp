// The layout check's own test tree: includes its rules allow and ones they refuse.
#include "song/song_store.h"
#include "console/console.h"
#include "terminal/terminal_host.h"
#include "cli/cli_main.h"
#include "process/process_signals.h"
