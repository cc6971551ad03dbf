// The layout check's own test tree: includes its rules allow and ones they refuse.
#include "formats/byte_source.h"
#include "base/ascii.h"
#include "files/safe_replace.h"
#include "song/song_text.h"
