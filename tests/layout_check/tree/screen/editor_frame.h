// The layout check's own test tree: includes its rules allow and ones they refuse.
#include "song/song_store.h"
#include "formats/score_layout.h"
