#include "song/load_save.h"

#include <cstdint>
#include <cstdio>

#include "console/console.h"
#include "screen/machine_profile.h"
#include "song/song_file.h"

namespace {

// "に保存しました。" (saved) after "  NAME  ", then one space: for
// ZIMBELA.TXT "  ZIMBELA.TXT  に保存しました。 ", 32 bytes of Shift-JIS.
constexpr char SAVED_TEXT[] = "\x82\xc9\x95\xdb\x91\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
// "を読み込めませんでした。" (could not be read) in the same frame.
constexpr char NOT_READ_TEXT[] =
    "\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42";
// "   保存出来ませんでした。  " (saving failed), 27 bytes of Shift-JIS.
constexpr char SAVE_FAILED_MESSAGE[] =
    "   "
    "\x95\xdb\x91\xb6\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42"
    "  ";
static_assert(sizeof SAVED_TEXT - 1 == 16 && sizeof SAVE_FAILED_MESSAGE - 1 == 27);

constexpr int16_t MESSAGE_ROW = 12;
constexpr uint16_t MESSAGE_MS = 1000;

// "  NAME  TEXT " with the song's shown name.
char message[SHOWN_NAME_COLUMNS + sizeof NOT_READ_TEXT + 8];

const char* named_message(const char* text) {
    std::snprintf(message, sizeof message, "  %s  %s ", song_shown_name(), text);
    return message;
}

void show_message(const char* text) {
    print_at(0, MESSAGE_ROW, "%s", text);
    pause_ms(MESSAGE_MS);
}

}  // namespace

void load_song() {
    if (load_song_file() == SongFileState::Bad) show_message(named_message(NOT_READ_TEXT));
    clear_and_pause();
}

void save_song() {
    FileError error;
    bool saved = save_song_file(error);
    show_message(saved ? named_message(SAVED_TEXT) : SAVE_FAILED_MESSAGE);
    clear_and_pause();
}

void show_save_failed() {
    show_message(SAVE_FAILED_MESSAGE);
    clear_and_pause();
}
