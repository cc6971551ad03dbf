// The layout check's own test tree: includes its rules allow and ones they refuse.
#include "base/printable.h"
#include "song/song_store.h"
#include "files/write_all.h"
#include "console/console.h"
