// The layout check's own test tree: includes its rules allow and ones they refuse.
#include "console/host.h"
#include "sound/speaker.h"
#include "files/write_all.h"
#include "song/song_store.h"
#include "virtual_host/virtual_host.h"
