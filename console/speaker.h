// The speaker of the real programs: a band-limited square wave on the audio
// device. Without a device it stays silent and reports that once.
#pragma once

#include <cstdint>

// Opens the audio device; false (and silence, with nothing printed) when
// there is none.
bool speaker_open();
void speaker_close();
bool speaker_available();
// A short name of the output in use, or "" when silent.
const char* speaker_output_name();

void speaker_tone_on(uint16_t hz);
void speaker_tone_off();
