// The song file the editor works on, ZIMBELA.TXT in the current directory
// unless the command line names another, and the files that go with it:
// the backup of the song a save replaced, a bad file that a save replaced,
// and the recovery file of unsaved edits. The names beside another song
// follow the backup rule: the extension replaced (ZIMBELA.TXT -> ZIMBELA.BAK,
// tune.txt -> tune.bak), or added where there is none.
#pragma once

#include <cstddef>

constexpr const char* SONG_FILE_NAME = "ZIMBELA.TXT";
constexpr const char* BACKUP_FILE_NAME = "ZIMBELA.BAK";
constexpr const char* BAD_FILE_NAME = "ZIMBELA.BAD";
constexpr const char* RECOVERY_FILE_NAME = "ZIMBELA.SAV";

// The longest song name the messages show, in columns; a longer one is
// shown as "…" and its end.
constexpr std::size_t SHOWN_NAME_COLUMNS = 48;

// Makes `path` the song file. `shown` is its name for the screen in
// Shift-JIS (nullptr: the path itself, with every byte that is not
// printable ASCII shown as '?'). False when the path is too long for the
// names beside it; nothing changes then.
bool set_song_file(const char* path, const char* shown);

const char* song_file_name();
const char* backup_file_name();
const char* bad_file_name();       // the first of its series (.BAD, .BAD.1 ...)
const char* recovery_file_name();  // the first of its series (.SAV, .SAV.1 ...)
// The song's name for the screen: Shift-JIS, at most SHOWN_NAME_COLUMNS.
const char* song_shown_name();

// Shift-JIS text cut to `columns` (at least 3) into `out` (columns + 1
// bytes): "…" and as much of the end as fits, cut at a character's start.
void shorten_for_screen(const char* text, std::size_t columns, char* out);

// The name beside `song` with the extension `extension` (in capitals;
// written in lower case where the song's name has lower-case letters).
// False when it does not fit.
bool companion_name(const char* song, const char* extension, char* out, std::size_t size);
