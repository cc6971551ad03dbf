// The PulseAudio output of a build without libpulse's headers: no such
// output, SDL2's is used.
#include "sound/pulse_output.h"

#if !ZIMBELA_PULSE

namespace {

class NoPulseOutput : public AudioOutput {
public:
    const char* name() const override { return "pulse"; }
    bool open(SampleSource&, bool) override { return false; }
    OutputShape shape() const override { return {}; }
    bool run() override { return false; }
    void pause() override {}
    bool lost() const override { return true; }
    void close() override {}
};

}  // namespace

AudioOutput& pulse_output() {
    static NoPulseOutput output;
    return output;
}

#endif
