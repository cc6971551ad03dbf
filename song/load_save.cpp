#include "song/load_save.h"

#include <limits.h>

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

constexpr std::size_t ROW_COLUMNS = 80;

// The row under the message, centred: " TEXT (REASON) " or " TEXT PATH ",
// at most ROW_COLUMNS of it shown.
char under[2 * ROW_COLUMNS];

// Printable ASCII only: the screen reads other bytes as Shift-JIS.
void make_printable(char* text) {
    for (char* c = text; *c; ++c)
        if (*c < 0x20 || *c > 0x7E) *c = '?';
}

// Why a file operation failed, under the message: in English whatever the
// language (it comes from the system), after `text` where there is one.
void show_reason(const char* text, const FileError& error) {
    const char* why = error.reason ? error.reason : error.code ? strerrordesc_np(error.code) : nullptr;
    char reason[64];
    std::snprintf(reason, sizeof reason, "%s", why ? why : "unknown error");
    make_printable(reason);
    std::snprintf(under, sizeof under, " %s%s(%s) ", text, *text ? " " : "", reason);
    print_at(0, MESSAGE_ROW + 1, "%.*s", static_cast<int>(ROW_COLUMNS), under);
}

// Where the old song went, under the message: " TEXT PATH ", the path cut
// at its start to fit the row.
void show_where(const char* text, const char* path) {
    char plain[PATH_MAX];
    std::snprintf(plain, sizeof plain, "%s", path);
    make_printable(plain);
    std::size_t fixed = std::strlen(text) + 3;
    char shown[ROW_COLUMNS + 1];
    shorten_for_screen(plain, ROW_COLUMNS - fixed, shown);
    std::snprintf(under, sizeof under, " %s %s ", text, shown);
    print_at(0, MESSAGE_ROW + 1, "%s", under);
}

}  // namespace

void load_song() {
    FileError error;
    SongFileState state = load_song_file(error);
    if (state == SongFileState::Unreadable) show_reason("", error);
    if (state == SongFileState::Bad || state == SongFileState::Unreadable)
        show_message(named_message(screen_texts->not_read));
    clear_and_pause();
}

void save_song() {
    FileError error;
    OldFileKept kept;
    bool saved = save_song_file(error, kept);
    if (saved && kept.no_backup) show_reason(screen_texts->no_backup, kept.error);
    else if (saved && kept.in_place) show_where(screen_texts->old_kept_in, kept.path);
    show_message(saved ? named_message(screen_texts->saved) : screen_texts->save_failed);
    clear_and_pause();
}

void show_save_failed() {
    show_message(screen_texts->save_failed);
    clear_and_pause();
}
