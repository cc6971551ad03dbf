// The layout check's own test tree: includes its rules allow and ones they refuse.
#include "song/song_store.h"
#include "console/host.h"
#include "files/safe_replace.h"
#include "sound/speaker.h"
#include "virtual_host/virtual_host.h"
#include "formats/midi_writer.h"
#include "process/process_signals.h"
#include "terminal/terminal_host.h"
