// The layout check's own test tree: includes its rules allow and ones they refuse.
#include "console/host.h"
#include "sound/tone_stream.h"
#include "base/shared_library.h"
#include "terminal/terminal_host.h"
#include "files/write_all.h"
