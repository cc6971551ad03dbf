#include "screen/machine_profile.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/console.h"

// All texts are Shift-JIS bytes; the comment beside each gives the text.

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

// A help text is exactly 10 bytes and a NUL: a literal of any other length
// does not convert to this type.
using HelpText = std::array<char, HELP_LINE_BYTES + 1>;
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

// The texts that differ by machine. In lines 16 and 17 the bytes 0x12 and
// 0x1C-0x1F are the machine's own glyphs for the arrow keys.
constexpr RuleText rule_heavy_dosv = rule_of('\x84', '\xAA');  // ━ x 35
constexpr RuleText rule_light_dosv = rule_of('\x84', '\x9F');  // ─ x 35
constexpr RuleText rule_heavy_pc98 = rule_of('\x86', '\xA3');
constexpr RuleText rule_light_pc98 = rule_of('\x86', '\xA2');
// The rules in use: the DOS/V ones in the program image, as on a DOS/V
// machine before a profile is chosen.
RuleText heavy_in_use = rule_heavy_dosv;
RuleText light_in_use = rule_light_dosv;
constexpr HelpText help_0_dosv = std::to_array(" \x81\xF3\x82\xE2\x81\xF2\x82\xCD ");   // " ♭や♯は "
constexpr HelpText help_0_pc98 = std::to_array(" \x82\x82\x82\xE2\x81\x94\x82\xCD ");   // " ｂや＃は "
constexpr HelpText help_16_dosv = std::to_array(" [\x12] \x8F\xE3\x89\xBA ");          // " [↕] 上下 "
constexpr HelpText help_16_pc98 = std::to_array(" [\x1E\x1F] \x8F\xE3\x89\xBA");       // " [↑↓] 上下"
constexpr HelpText help_17_dosv = std::to_array(" [\x1F\x1E] \x91\x4F\x8C\xE3");       // " [▼▲] 前後"
constexpr HelpText help_17_pc98 = std::to_array(" [\x1D\x1C] \x91\x4F\x8C\xE3");       // " [←→] 前後"

HelpText help_0 = help_0_dosv;
HelpText help_1 = std::to_array(" \x82\x50\x89\xB9\x95\x84\x82\xBE ");  // " １音符だ "
HelpText help_2 = std::to_array(" \x82\xAF\x82\xC9\x97\x4C\x8C\xF8 ");  // " けに有効 "
HelpText help_blank = std::to_array("          ");
HelpText help_4 = std::to_array(" [hn] \xB6\xB3\xDD\xC4");              // " [hn] ｶｳﾝﾄ"
HelpText help_5 = std::to_array(" [fv] \x95\xCF\x92\xB2");              // " [fv] 変調"
HelpText help_6 = std::to_array(" [az] \x95\xCF\x89\xB9");              // " [az] 変音"
HelpText help_7 = std::to_array(" [sx] \x95\xCF\x92\xB7");              // " [sx] 変長"
HelpText help_8 = std::to_array(" [.] \x90\xD8\x91\xD6 ");              // " [.] 切替 "
HelpText help_9 = std::to_array(" [+] \x8D\xEC\x90\xAC ");              // " [+] 作成 "
HelpText help_10 = std::to_array(" [-] \x8D\xED\x8F\x9C ");             // " [-] 削除 "
HelpText help_11 = std::to_array(" [1] \x89\x89\x91\x74 ");             // " [1] 演奏 "
HelpText help_12 = std::to_array(" [2] \x89\x89\x91\x74" "2");          // " [2] 演奏2"
HelpText help_13 = std::to_array(" [7] \x93\xC7\x8D\x9E ");             // " [7] 読込 "
HelpText help_14 = std::to_array(" [8] \x95\xDB\x91\xB6 ");             // " [8] 保存 "
HelpText help_15 = std::to_array(" [9] \x8F\x49\x97\xB9 ");             // " [9] 終了 "
HelpText help_16 = help_16_dosv;
HelpText help_17 = help_17_dosv;
HelpText help_18 = std::to_array(" [/*] \x8D\x82\x91\xAC");             // " [/*] 高速"
HelpText help_20 = std::to_array(" \xB6\xB3\xDD\xC4     ");             // " ｶｳﾝﾄ     "
HelpText help_21 = std::to_array(" \x8F\xAC\x90\xDF     ");             // " 小節     "
HelpText help_22 = std::to_array(" \xBB\xB2\xBD\xDE     ");             // " ｻｲｽﾞ     "
HelpText help_23 = std::to_array(" \x88\xCA\x92\x75     ");             // " 位置     "

char print_buffer[256];

}  // namespace

char (&rule_heavy)[RULE_BYTES + 1] = heavy_in_use.bytes;
char (&rule_light)[RULE_BYTES + 1] = light_in_use.bytes;

char* const help_lines[25] = {
    help_0.data(),  help_1.data(),  help_2.data(),  help_blank.data(), help_4.data(),
    help_5.data(),  help_6.data(),  help_7.data(),  help_8.data(),     help_9.data(),
    help_10.data(), help_11.data(), help_12.data(), help_13.data(),    help_14.data(),
    help_15.data(), help_16.data(), help_17.data(), help_18.data(),    help_blank.data(),
    help_20.data(), help_21.data(), help_22.data(), help_23.data(),    help_blank.data(),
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
    if (detect_machine() != MACHINE_PC98) {
        attr_table = attr_table_dosv;
        staff_glyphs = staff_glyphs_dosv;
        return;
    }
    out_printf("\x1b[>1h");  // hide the function-key line: all 25 rows are ours
    attr_table = attr_table_pc98;
    staff_glyphs = staff_glyphs_pc98;
    heavy_in_use = rule_heavy_pc98;
    light_in_use = rule_light_pc98;
    std::memcpy(help_lines[0], help_0_pc98.data(), help_0_pc98.size());
    std::memcpy(help_lines[16], help_16_pc98.data(), help_16_pc98.size());
    std::memcpy(help_lines[17], help_17_pc98.data(), help_17_pc98.size());
}

void reset_machine_profile() {
    cached_machine_kind = -1;
    attr_table = attr_table_dosv;
    staff_glyphs = staff_glyphs_dosv;
    heavy_in_use = rule_heavy_dosv;
    light_in_use = rule_light_dosv;
    std::memcpy(help_lines[0], help_0_dosv.data(), help_0_dosv.size());
    std::memcpy(help_lines[16], help_16_dosv.data(), help_16_dosv.size());
    std::memcpy(help_lines[17], help_17_dosv.data(), help_17_dosv.size());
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
