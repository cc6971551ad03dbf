#include "screen/editor_frame.h"

// Drawn once the editor screen lands.
void draw_help_panel() {}
void draw_staff(int16_t) {}
void redraw_editor(int16_t) {}
