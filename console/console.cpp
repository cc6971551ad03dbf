// The console procedures over the emulated text screen and the attached host.
#include "console/console.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "console/host.h"
#include "console/text_screen.h"

int16_t con_wrap_scroll = 1;
int16_t con_clear_start_attr = 1;
int16_t con_dbcs_repair = 1;

namespace {

Host* attached = nullptr;
// Atomic: a host's other thread may read them when the program's thread is
// stuck.
std::atomic<void (*)()> forced_exit{nullptr};
std::atomic<const char*> exit_message{nullptr};

// Formats into buffer; returns what vsnprintf does, and in shown how many
// bytes the buffer holds (a longer text is cut).
int format_into(char* buffer, std::size_t size, const char* format, va_list args, int& shown) {
    int n = std::vsnprintf(buffer, size, format, args);
    shown = n < 0 ? 0 : n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
    return n;
}

}  // namespace

// Attaching a host is switching the machine on: blank screen, settings at 1,
// no exit procedure or message.
void console_attach(Host* host) {
    attached = host;
    con_wrap_scroll = con_clear_start_attr = con_dbcs_repair = 1;
    forced_exit = nullptr;
    exit_message = nullptr;
    screen_reset();
}
Host* console_host() { return attached; }

void con_on_forced_exit(void (*procedure)()) { forced_exit = procedure; }

void console_run_forced_exit() {
    void (*procedure)() = forced_exit.exchange(nullptr);
    if (procedure) procedure();
}

void con_set_exit_message(const char* line) { exit_message = line; }
const char* console_exit_message() { return exit_message; }

void con_set_attr(int16_t attr) { screen_set_attr(static_cast<uint16_t>(attr)); }

void con_goto(int16_t column, int16_t row) { screen_goto(column, row); }

int con_printf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int shown = 0;
    int n = format_into(buffer, sizeof buffer, format, args, shown);
    va_end(args);
    for (int i = 0; i < shown; ++i) screen_put(static_cast<uint8_t>(buffer[i]));
    return n;
}

void con_putc(int byte) {
    screen_put(static_cast<uint8_t>(byte));
}

void con_clear() {
    screen_clear(con_clear_start_attr ? START_ATTR : text_screen.attr);
}

void con_cursor(int16_t shape) {
    screen_cursor(shape != 0);
}

int16_t kbd_hit() { return attached && attached->key_waiting() ? 1 : 0; }

int16_t kbd_getc() { return attached ? static_cast<int16_t>(attached->read_byte() & 0xFF) : 0; }

uint16_t pc98_kbd_sense() { return attached ? attached->sense_key() : 0; }

void kbd_wait() {
    if (attached) attached->wait_key();
}

int16_t con_language() { return attached ? attached->language() : int16_t{LANGUAGE_JAPANESE}; }

int16_t tone_available() { return attached && attached->tone_available() ? 1 : 0; }

void tone_on(uint16_t hz) {
    if (attached) attached->tone_on(hz);
}

void tone_off() {
    if (attached) attached->tone_off();
}

void pause_ms(uint16_t ms) {
    if (attached) attached->pause(ms);
}

uint16_t bios_video_mode() { return attached ? attached->video_mode() : 0x5003; }

int out_printf(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    int shown = 0;
    int n = format_into(buffer, sizeof buffer, format, args, shown);
    va_end(args);
    if (attached) attached->write_stdout(buffer, static_cast<std::size_t>(shown));
    return n;
}
