// The speaker's output on a PulseAudio-protocol server (PulseAudio itself,
// or PipeWire's server for it) through libpulse: a playback stream of our
// own with buffer sizes of our own, refilled a little at a time in a steady
// rhythm (the stream clock reads the stream's place from it). Paused, the
// stream is corked: connected and ready, and neither we nor the server wake
// for it. Running again flushes what it held and uncorks it, so the first
// samples made are the first heard.
#pragma once

#include "sound/audio_output.h"

// The one PulseAudio-protocol output; open() fails where there is no such
// server (PULSE_SERVER, or the default).
AudioOutput& pulse_output();
