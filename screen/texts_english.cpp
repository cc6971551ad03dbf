// The screens in English, for users and terminals that do not read Japanese:
// the same cells as the Japanese texts, in plain ASCII so that any terminal
// shows them. The help panel's lines begin in its first column (the Japanese
// ones after a blank) to give the words room.
#include "screen/screen_texts.h"

using std::to_array;

const ScreenTexts texts_english = {
    .help_lines =
        {
            to_array("#/b apply "),  // lines 0-2: an accidental holds for one note
            to_array("to one    "),
            to_array("note only "),
            to_array("          "),
            to_array("[hn] count"),  // the length of a bar
            to_array("[fv] trans"),  // transpose the song
            to_array("[az] pitch"),
            to_array("[sx] len. "),
            to_array("[.] rest  "),  // rest or note
            to_array("[+] insert"),
            to_array("[-] delete"),
            to_array("[1] play  "),  // the staff follows the music
            to_array("[2] play 2"),  // it stays
            to_array("[7] load  "),
            to_array("[8] save  "),
            to_array("[9] quit  "),
            to_array("[\x12] scroll"),  // the staff up and down
            to_array("[\x1F\x1E] move "),  // the cursor back and forth
            to_array("[/*] by 10"),
            to_array("          "),
            to_array("count     "),
            to_array("bar       "),
            to_array("size      "),
            to_array("pos.      "),
            to_array("          "),
        },
    .help_0_pc98 = to_array("#/b apply "),
    .help_16_pc98 = to_array("[\x1E\x1F]scroll"),
    .help_17_pc98 = to_array("[\x1D\x1C] move "),
    .title_line = "Beep music maker ZIMBELA ver.0.1 for DOS/V,98DOS",
    .title_notice_silent = "No sound output found (no sound will play)",
    .title_notice_sound = "Press [1] or [2] to hear the song",
    .title_advice =
        {
            "Set the length of one bar each time you start.",
            "It is the item \"count\" shown at the bottom right.",
            "As a guide, 4/4 time at tempo 120 is 1920 milliseconds.",
            "If that suits the song, leave it as it is.",
            "Press any key to go on.",
        },
    .rest_texts = {to_array("rest"), to_array("    ")},
    .repeat_texts = {to_array("rep."), to_array("    ")},
    .saved = "saved.",
    .not_read = "could not be read.",
    .save_failed = "   Could not save.  ",
    .no_backup = "no backup made",
    .old_kept_in = "old song kept in",
};
