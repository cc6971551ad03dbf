#include "screen/machine_profile.h"

#include <cstdarg>
#include <cstdio>

#include "console/console.h"

int16_t cached_machine_kind = -1;

const int16_t attr_table_dosv[9] = {0x00F0, 0x00F1, 0x00F7, 0x0097, 0x0070, 0x00F8, 0x008F, 0x00FC, 0x00CF};
const int16_t attr_table_pc98[9] = {0x0207, 0x0207, 0x0207, 0x0201, 0x0203, 0x0207, 0x0007, 0x0207, 0x0204};
const int16_t* attr_table = attr_table_dosv;

// The glyph tables, rules and help texts arrive with the editor screen.
const char* const staff_glyphs_dosv[9] = {};
const char* const staff_glyphs_pc98[9] = {};
const char* const* staff_glyphs = staff_glyphs_dosv;
char rule_heavy[71];
char rule_light[71];
namespace {
char help_blank[11] = "          ";
}
char* const help_lines[25] = {help_blank, help_blank, help_blank, help_blank, help_blank, help_blank, help_blank,
                              help_blank, help_blank, help_blank, help_blank, help_blank, help_blank, help_blank,
                              help_blank, help_blank, help_blank, help_blank, help_blank, help_blank, help_blank,
                              help_blank, help_blank, help_blank, help_blank};

MachineKind detect_machine() {
    if (cached_machine_kind != -1) return static_cast<MachineKind>(cached_machine_kind);
    uint16_t ax = bios_video_mode();
    cached_machine_kind = (ax >> 8) == 0x0F ? MACHINE_PC98 : MACHINE_DOSV;
    return static_cast<MachineKind>(cached_machine_kind);
}

void select_machine_profile() {
    if (detect_machine() == MACHINE_PC98) {
        out_printf("\x1b[>1h");
        attr_table = attr_table_pc98;
        staff_glyphs = staff_glyphs_pc98;
    } else {
        attr_table = attr_table_dosv;
        staff_glyphs = staff_glyphs_dosv;
    }
}

namespace {
char print_buffer[256];
}

int16_t print_at(int16_t column, int16_t row, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(print_buffer, sizeof print_buffer, format, args);
    va_end(args);
    if (n < 0) n = 0;
    if (n >= static_cast<int>(sizeof print_buffer)) n = sizeof print_buffer - 1;
    if (column == 0) column = static_cast<int16_t>((82 - n) / 2);
    con_goto(column, row);
    con_printf("%s", print_buffer);
    return static_cast<int16_t>(n);
}

void clear_and_pause() {
    con_clear();
    pause_ms(200);
}
