#include "song/load_save.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "screen/machine_profile.h"
#include "screen/screen_texts.h"
#include "song/song_file.h"

namespace {

constexpr int16_t MESSAGE_ROW = 12;
constexpr uint16_t MESSAGE_MS = 1000;

// "  NAME  TEXT " with the song's shown name and a text of screen_texts.
char message[SHOWN_NAME_COLUMNS + 64];

const char* named_message(const char* text) {
    std::snprintf(message, sizeof message, "  %s  %s ", song_shown_name(), text);
    return message;
}

void show_message(const char* text) {
    print_at(0, MESSAGE_ROW, "%s", text);
    pause_ms(MESSAGE_MS);
}

// Why a file could not be read, under the message: in English whatever the
// locale (the screen shows Shift-JIS), printable ASCII only.
char reason[80];

void show_reason(const FileError& error) {
    const char* text = error.reason ? error.reason : error.code ? strerrordesc_np(error.code) : nullptr;
    std::snprintf(reason, sizeof reason, " (%s) ", text ? text : "unknown error");
    for (char* c = reason; *c; ++c)
        if (*c < 0x20 || *c > 0x7E) *c = '?';
    print_at(0, MESSAGE_ROW + 1, "%s", reason);
}

}  // namespace

void load_song() {
    FileError error;
    SongFileState state = load_song_file(error);
    if (state == SongFileState::Unreadable) show_reason(error);
    if (state == SongFileState::Bad || state == SongFileState::Unreadable)
        show_message(named_message(screen_texts->not_read));
    clear_and_pause();
}

void save_song() {
    FileError error;
    bool saved = save_song_file(error);
    show_message(saved ? named_message(screen_texts->saved) : screen_texts->save_failed);
    clear_and_pause();
}

void show_save_failed() {
    show_message(screen_texts->save_failed);
    clear_and_pause();
}
