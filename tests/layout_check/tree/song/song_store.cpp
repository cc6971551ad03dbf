// The layout check's own test tree: includes its rules allow and ones they refuse.
#include "console/console.h"
#include "files/safe_replace.h"
#include "base/ascii.h"
#include "screen/text.h"
#include "console/host.h"
#include "sound/speaker.h"
