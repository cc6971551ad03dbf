// The layout check's own test tree: includes its rules allow and ones they refuse.
#include "console/host.h"
#include "base/ascii.h"
#include "song/song_store.h"
