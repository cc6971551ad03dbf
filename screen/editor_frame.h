// The editor screen: help panel, status panel, staves, ledger and bar lines.
#pragma once

#include <cstdint>

void draw_help_panel();
void draw_staff(int16_t first);
void redraw_editor(int16_t position);
