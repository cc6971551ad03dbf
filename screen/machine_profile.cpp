#include "screen/machine_profile.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "console/console.h"

int16_t cached_machine_kind = -1;

const int16_t attr_table_dosv[9] = {0x00F0, 0x00F1, 0x00F7, 0x0097, 0x0070, 0x00F8, 0x008F, 0x00FC, 0x00CF};
// On the PC-98 the cursor's column has the colours of the other columns
// (white, reversed) and an underline (bit 10): without it the cursor would
// not show at all on a rest or a repeat mark, which have no label.
const int16_t attr_table_pc98[9] = {0x0207, 0x0207, 0x0207, 0x0201, 0x0203, 0x0207, 0x0007, 0x0607, 0x0204};
const int16_t* attr_table = attr_table_dosv;

// DOS/V: Shift-JIS box drawing; PC-98: the NEC ruled-line codes in the same
// roles (down-branch, vertical, crossing, up-branch).
const char* const staff_glyphs_dosv[9] = {
    "\x84\xB6",  // ┯ top line
    "\x84\xA0",  // │
    "\x84\xB9",  // ┿
    "\x84\xA0",  // │
    "\x84\xB9",  // ┿ middle line
    "\x84\xA0",  // │
    "\x84\xB9",  // ┿
    "\x84\xA0",  // │
    "\x84\xB8",  // ┷ bottom line
};
const char* const staff_glyphs_pc98[9] = {
    "\x86\xD1", "\x86\xA4", "\x86\xE1", "\x86\xA4", "\x86\xE1", "\x86\xA4", "\x86\xE1", "\x86\xA4", "\x86\xD9",
};
const char* const* staff_glyphs = staff_glyphs_dosv;

namespace {

struct RuleText {
    char bytes[RULE_BYTES + 1];
};

// 35 copies of one double-width character and a NUL.
constexpr RuleText rule_of(char lead, char trail) {
    RuleText rule{};
    for (int i = 0; i < RULE_BYTES; i += 2) {
        rule.bytes[i] = lead;
        rule.bytes[i + 1] = trail;
    }
    return rule;
}

constexpr RuleText rule_heavy_dosv = rule_of('\x84', '\xAA');  // ━ x 35
constexpr RuleText rule_light_dosv = rule_of('\x84', '\x9F');  // ─ x 35
constexpr RuleText rule_heavy_pc98 = rule_of('\x86', '\xA3');
constexpr RuleText rule_light_pc98 = rule_of('\x86', '\xA2');
// The rules in use: the DOS/V ones in the program image, as on a DOS/V
// machine before a profile is chosen.
RuleText heavy_in_use = rule_heavy_dosv;
RuleText light_in_use = rule_light_dosv;

// The help lines in use, overwritten in place by the profile: the Japanese
// DOS/V texts in the program image. Lines 3, 19 and 24 are one string.
constexpr int BLANK_LINE = 3;
std::array<HelpText, HELP_LINE_COUNT> help_in_use = [] {
    std::array<HelpText, HELP_LINE_COUNT> lines{};
    for (int i = 0; i < HELP_LINE_COUNT; ++i) lines[i] = texts_japanese.help_lines[i];
    return lines;
}();

int help_buffer_of(int line) { return line == 19 || line == 24 ? BLANK_LINE : line; }

void copy_help(int line, const HelpText& text) { help_in_use[help_buffer_of(line)] = text; }

void take_help_texts(const ScreenTexts& texts, bool pc98) {
    for (int i = 0; i < HELP_LINE_COUNT; ++i) copy_help(i, texts.help_lines[i]);
    if (!pc98) return;
    copy_help(0, texts.help_0_pc98);
    copy_help(16, texts.help_16_pc98);
    copy_help(17, texts.help_17_pc98);
}

char print_buffer[256];

}  // namespace

char (&rule_heavy)[RULE_BYTES + 1] = heavy_in_use.bytes;
char (&rule_light)[RULE_BYTES + 1] = light_in_use.bytes;

char* const help_lines[25] = {
    help_in_use[0].data(),  help_in_use[1].data(),  help_in_use[2].data(),  help_in_use[3].data(),
    help_in_use[4].data(),  help_in_use[5].data(),  help_in_use[6].data(),  help_in_use[7].data(),
    help_in_use[8].data(),  help_in_use[9].data(),  help_in_use[10].data(), help_in_use[11].data(),
    help_in_use[12].data(), help_in_use[13].data(), help_in_use[14].data(), help_in_use[15].data(),
    help_in_use[16].data(), help_in_use[17].data(), help_in_use[18].data(), help_in_use[3].data(),
    help_in_use[20].data(), help_in_use[21].data(), help_in_use[22].data(), help_in_use[23].data(),
    help_in_use[3].data(),
};

MachineKind detect_machine() {
    if (cached_machine_kind != -1) return static_cast<MachineKind>(cached_machine_kind);
    // An IBM video BIOS answers function 0Fh with the column count in AH; a
    // PC-98 has no such service and AH comes back unchanged.
    uint16_t ax = bios_video_mode();
    cached_machine_kind = (ax >> 8) == 0x0F ? MACHINE_PC98 : MACHINE_DOSV;
    return static_cast<MachineKind>(cached_machine_kind);
}

void select_machine_profile() {
    select_screen_texts();
    if (detect_machine() != MACHINE_PC98) {
        attr_table = attr_table_dosv;
        staff_glyphs = staff_glyphs_dosv;
        take_help_texts(*screen_texts, false);
        return;
    }
    out_printf("\x1b[>1h");  // hide the function-key line: all 25 rows are ours
    attr_table = attr_table_pc98;
    staff_glyphs = staff_glyphs_pc98;
    heavy_in_use = rule_heavy_pc98;
    light_in_use = rule_light_pc98;
    take_help_texts(*screen_texts, true);
}

void reset_machine_profile() {
    cached_machine_kind = -1;
    attr_table = attr_table_dosv;
    staff_glyphs = staff_glyphs_dosv;
    heavy_in_use = rule_heavy_dosv;
    light_in_use = rule_light_dosv;
    screen_texts = &texts_japanese;
    take_help_texts(texts_japanese, false);
}

int16_t print_at(int16_t column, int16_t row, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(print_buffer, sizeof print_buffer, format, args);
    va_end(args);
    // Callers keep their texts within the buffer; should one not, the text is
    // cut at the buffer's end rather than written past it.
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
