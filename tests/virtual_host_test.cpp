// The virtual host as the export uses it, without a script: the clock moves
// only with pauses, tones are logged at their virtual times, standard output
// is kept, the machine kind answers the video probe, and a program that
// waits for a key gets Escape.
#include <gtest/gtest.h>

#include "console/console.h"
#include "virtual_host/virtual_host.h"

namespace {

TEST(VirtualHost, LogsTonesOnItsVirtualClock) {
    VirtualHost host;
    tone_on(440);
    pause_ms(250);
    tone_off();
    pause_ms(5);
    tone_on(880);
    ASSERT_EQ(host.tones.size(), 3u);
    EXPECT_EQ(host.tones[0].time_ms, 0u);
    EXPECT_EQ(host.tones[0].hz, 440);
    EXPECT_EQ(host.tones[1].time_ms, 250u);
    EXPECT_EQ(host.tones[1].hz, 0);
    EXPECT_EQ(host.tones[2].time_ms, 255u);
    EXPECT_EQ(host.now_ms, 255u);
    EXPECT_NE(tone_available(), 0);
}

TEST(VirtualHost, KeepsStandardOutputAndAnswersAsItsMachine) {
    VirtualHost dos_v;
    out_printf("%d notes\n", 3);
    EXPECT_EQ(dos_v.stdout_bytes, "3 notes\n");
    EXPECT_EQ(bios_video_mode(), 0x5003);
    VirtualHost pc98(true);
    EXPECT_TRUE(pc98.pc98());
    EXPECT_EQ(bios_video_mode(), 0x0F00);
}

TEST(VirtualHost, HasNoKeyboardAndAnswersAWaitWithEscape) {
    VirtualHost host;
    EXPECT_EQ(kbd_hit(), 0);
    kbd_wait();
    EXPECT_NE(kbd_hit(), 0);
    EXPECT_EQ(kbd_getc(), 0x1B);
    EXPECT_EQ(kbd_hit(), 0);
    EXPECT_EQ(kbd_getc(), 0x1B);
}

}  // namespace
