// The layout check's own test tree: includes its rules allow and ones they refuse.
#include "song/song_text.h"
#include "formats/abc_reader.h"
#include "tests/song_invariants.h"
#include "console/console.h"
#include "terminal/key_decoder.h"
#include "sound/speaker.h"
#include "virtual_host/virtual_host.h"
