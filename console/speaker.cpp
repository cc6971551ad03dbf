#include "console/speaker.h"

// Silent until the audio device lands.
bool speaker_open() { return false; }
void speaker_close() {}
bool speaker_available() { return false; }
const char* speaker_output_name() { return ""; }
void speaker_tone_on(uint16_t) {}
void speaker_tone_off() {}
