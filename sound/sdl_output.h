// The speaker's output where there is no PulseAudio-protocol server: SDL2's
// audio (ALSA and whatever else SDL finds). libSDL2 is loaded only when this
// output is tried, so a program that never needs it never loads it and the
// dozens of libraries it pulls in. Paused, the device is closed (SDL's
// device thread keeps waking while paused); running opens it again.
#pragma once

#include "sound/audio_output.h"

AudioOutput& sdl_output();
