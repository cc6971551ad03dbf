// The machine as the core sees it: an 80 x 25 text screen with attribute
// words and Shift-JIS text, the keyboard, the speaker, pauses, the video
// BIOS probe and standard output. Columns and rows count from 1.
//
// Behind these procedures sits a host (console/host.h): the terminal host
// in the real programs, the virtual host in the tests. The core includes
// nothing else of the console layer.
#pragma once

#include <cstdint>

// Console settings: flag words, 1 at start-up.
//  con_wrap_scroll      1: output passing column 80 goes on in column 1 of the
//                       next row, scrolling at the bottom; 0: column 1 of the
//                       same row, nothing scrolls.
//  con_clear_start_attr con_clear fills with the start-up attribute (1) or the
//                       current one (0).
//  con_dbcs_repair      1: blank the other half of a double-width character
//                       that a write cuts; 0: write only the cells written.
extern int16_t con_wrap_scroll;
extern int16_t con_clear_start_attr;
extern int16_t con_dbcs_repair;

void con_set_attr(int16_t attr);
void con_goto(int16_t column, int16_t row);
int con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_putc(int byte);
void con_clear();
void con_cursor(int16_t shape);  // 0 hidden, 2 normal

int16_t kbd_hit();        // nonzero while a key waits; reads nothing
int16_t kbd_getc();       // waits, reads one byte, no echo
uint16_t pc98_kbd_sense(); // key word of the waiting key (kept queued), 0 if none

// Blocks until kbd_hit() would report a key. Where the old machines spun on
// kbd_hit or the keyboard BIOS, we wait in the operating system instead.
void kbd_wait();

// Nonzero when tones really reach a sound output (the title says so once).
int16_t tone_available();
void tone_on(uint16_t hz);
void tone_off();
void pause_ms(uint16_t ms);

uint16_t bios_video_mode();  // INT 10h AX=0x0F00; AX as returned

// The language of the screens' texts: the machine's own Japanese, or English
// where its user or its terminal does not read Japanese. The machine knows
// it from the start and it does not change.
enum ScreenLanguage : int16_t { LANGUAGE_JAPANESE = 0, LANGUAGE_ENGLISH = 1 };
int16_t con_language();

int out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Leaving the program. The machine may end the program from outside (a
// signal that ends the process, the terminal hanging up). Before it does, it
// runs the procedure named here once, on the program's own thread, at a
// moment when the program waits for a key or pauses; the program does not go
// on after it. nullptr: nothing to run.
void con_on_forced_exit(void (*procedure)());
// A line for the user that the host writes to standard error once the
// screen is given back, however the program ends; nullptr for none. The text
// must stay as it is until the process ends.
void con_set_exit_message(const char* line);
