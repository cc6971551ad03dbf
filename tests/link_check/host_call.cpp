// A call of the core's kind into a host: speaker_tone_on is the speaker's
// (sound/), which the programs link but the core may not. Linked with the
// core by its link check, it must be an undefined reference.
#include <cstdint>

void speaker_tone_on(uint16_t hz);

void core_calls_a_host() { speaker_tone_on(440); }
