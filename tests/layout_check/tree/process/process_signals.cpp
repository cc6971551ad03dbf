// The layout check's own test tree: includes its rules allow and ones they refuse.
#include "files/temp_file.h"
#include "base/ascii.h"
#include "terminal/terminal_host.h"
#include "cli/cli_main.h"
