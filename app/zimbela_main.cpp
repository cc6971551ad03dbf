#include "app/zimbela_main.h"

#include "app/read_key.h"
#include "console/console.h"
#include "play/player.h"
#include "screen/editor_frame.h"
#include "screen/machine_profile.h"
#include "screen/title_screen.h"
#include "song/edit_commands.h"
#include "song/recovery_file.h"
#include "song/load_save.h"
#include "song/song_store.h"

namespace {

bool is_up(KeyCode key) { return key == KEY_UP_DOSV || key == KEY_UP_PC98; }
bool is_down(KeyCode key) { return key == KEY_DOWN_DOSV || key == KEY_DOWN_PC98; }
bool is_left(KeyCode key) { return key == KEY_LEFT_DOSV || key == KEY_LEFT_PC98; }
bool is_right(KeyCode key) { return key == KEY_RIGHT_DOSV || key == KEY_RIGHT_PC98; }

// Keeps unsaved edits in a recovery file as the program ends, and leaves
// the lines that say where for the host to show once the screen is given
// back. Also what the host runs when it ends the program from outside.
void keep_edits_at_exit() { con_set_exit_message(recovery_message(keep_unsaved_song(KeptFor::Exit))); }

// 7 loads over the song in memory: unsaved edits go to a recovery file
// first, without a word on the screen. Edits that cannot be kept are not
// loaded over: the song stays, with the message of a failed save.
void load_over_song() {
    if (keep_unsaved_song(KeptFor::Load) == Recovery::Failed) {
        show_save_failed();
        return;
    }
    load_song();
}

// The screen, the machine and the song as the editor starts: the title
// first, then the song file.
void start_up() {
    con_wrap_scroll = 0;
    con_clear_start_attr = 0;
    con_dbcs_repair = 0;
    con_cursor(0);
    select_machine_profile();
    con_set_attr(attr_table[ATTR_NORMAL]);
    forget_recovery_files();
    con_on_forced_exit(keep_edits_at_exit);
    show_title();
    load_song();
}

// The command of one key (a capital letter's step is 20): false for 9 and
// Escape, which quit. redraw says whether the editor is drawn again.
bool run_command(KeyCode key, int16_t step, int16_t& redraw) {
    redraw = 1;
    switch (key) {
        case 'f': transpose_song(step); break;
        case 'v': transpose_song(static_cast<int16_t>(-step)); break;
        case 'a': change_pitch(step); break;
        case 'z': change_pitch(static_cast<int16_t>(-step)); break;
        case 's': change_length(step); break;
        case 'x': change_length(static_cast<int16_t>(-step)); break;
        case '.': toggle_rest(); break;
        case '+': insert_note(); break;
        case '-': delete_note(cursor); break;
        case '1': play_song(1); break;
        case '2': play_song(0); break;
        case '7': load_over_song(); break;
        case '8': save_song(); break;
        case '9':
        case KEY_ESCAPE: return false;
        default: redraw = 0; break;
    }
    return true;
}

// The measure length (h, n), the staff (up, down) and the cursor (left,
// right, / and *) within their bounds: how many of them moved.
int16_t move_by_key(KeyCode key, int16_t step) {
    int16_t d = key == 'h' ? step : key == 'n' ? static_cast<int16_t>(-step) : 0;
    int16_t moved = clamp_step(measure_length, 1, 3840, d);
    d = is_up(key) ? -2 : is_down(key) ? 2 : 0;
    moved = static_cast<int16_t>(moved + clamp_step(staff_offset, -24, 12, d));
    d = is_left(key) ? -1 : is_right(key) ? 1 : key == '/' ? -10 : key == '*' ? 10 : 0;
    return static_cast<int16_t>(moved + clamp_step(cursor, 0, note_count, d));
}

// Edits kept, the screen given back as the machine had it.
void shut_down() {
    con_on_forced_exit(nullptr);
    keep_edits_at_exit();
    con_clear_start_attr = 1;
    con_cursor(2);
    if (detect_machine() == MACHINE_PC98) out_printf("\x1b[>1l");
    con_clear();
}

}  // namespace

int zimbela_main() {
    start_up();
    int16_t redraw = 1;
    for (;;) {
        if (redraw) {
            renumber_song();
            draw_help_panel();
            redraw_editor(cursor);
        }
        KeyCode key = read_key();
        int16_t step = 1;
        if (key >= 'A' && key <= 'Z') {
            key = static_cast<KeyCode>(key + 0x20);
            step = 20;
        }
        if (!run_command(key, step, redraw)) break;
        redraw = static_cast<int16_t>(redraw + move_by_key(key, step));
    }
    shut_down();
    return 0;
}
