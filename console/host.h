// What the console procedures need of the machine underneath: the terminal
// host in the real programs, the virtual host in the tests.
#pragma once

#include <cstddef>
#include <cstdint>

class Host {
public:
    virtual ~Host() = default;

    virtual bool key_waiting() = 0;     // kbd_hit
    virtual int read_byte() = 0;        // kbd_getc; blocks until a byte is there
    virtual void wait_key() = 0;        // blocks until key_waiting()
    virtual uint16_t sense_key() = 0;   // pc98_kbd_sense

    virtual bool tone_available() = 0;
    virtual void tone_on(uint16_t hz) = 0;
    virtual void tone_off() = 0;
    virtual void pause(uint16_t ms) = 0;

    virtual uint16_t video_mode() = 0;  // AX after INT 10h AX=0x0F00
    // con_language: a ScreenLanguage. The machine's own language unless the
    // host knows better.
    virtual int16_t language() { return 0; }
    virtual void write_stdout(const char* bytes, std::size_t count) = 0;
};

// The host behind the console procedures; none at start-up. Attaching one
// also resets the text screen and the console settings.
void console_attach(Host* host);
Host* console_host();

// For a host that ends the program from outside: runs the core's procedure
// of con_on_forced_exit, at most once per run; call it on the program's
// thread, never while the host holds a lock the procedure's console calls
// need.
void console_run_forced_exit();
// The core's line of con_set_exit_message, nullptr when there is none.
const char* console_exit_message();
