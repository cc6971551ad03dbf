#include "song/song_names.h"

#include <limits.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/ascii.h"
#include "files/fitted_name.h"

namespace {

char song_path[PATH_MAX] = "ZIMBELA.TXT";
char backup_path[PATH_MAX] = "ZIMBELA.BAK";
char bad_path[PATH_MAX] = "ZIMBELA.BAD";
char recovery_path[PATH_MAX] = "ZIMBELA.SAV";
// At most SHOWN_NAME_COLUMNS bytes: in Shift-JIS a character is as many
// columns wide as it has bytes.
char shown_name[SHOWN_NAME_COLUMNS + 1] = "ZIMBELA.TXT";

constexpr char ELLIPSIS[] = "\x81\x63";  // "…"

bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

void shorten_for_screen(const char* text, std::size_t columns, char* out) {
    std::size_t length = std::strlen(text);
    if (length <= columns) {
        std::memcpy(out, text, length + 1);
        return;
    }
    const std::size_t room = columns - (sizeof ELLIPSIS - 1);
    std::size_t at = 0;
    while (length - at > room) at += is_lead_byte(static_cast<unsigned char>(text[at])) && text[at + 1] ? 2 : 1;
    std::snprintf(out, columns + 1, "%s%s", ELLIPSIS, text + at);
}

bool companion_name(const char* song, const char* extension, char* out, std::size_t size) {
    const char* slash = std::strrchr(song, '/');
    const char* name = slash ? slash + 1 : song;
    const char* dot = std::strrchr(name, '.');
    bool lower = false;
    for (const char* c = name; *c; ++c) lower = lower || is_lower(*c);
    char tail[16] = ".";
    std::size_t n = 1;
    for (; extension[n - 1] && n + 1 < sizeof tail; ++n)
        tail[n] = lower ? to_lower(extension[n - 1]) : extension[n - 1];
    tail[n] = '\0';
    // The name's extension replaced; where that gives the song's own name,
    // the extension added instead. A name longer than NAME_MAX is cut to fit,
    // its start and a hash of it kept (files/fitted_name.h).
    std::string_view stem = dot && dot > name ? std::string_view(name, static_cast<std::size_t>(dot - name)) : name;
    if (std::strcmp(dot ? dot : "", tail) == 0) stem = name;
    char fitted[NAME_MAX + 1];
    if (!fit_name(stem, tail, fitted, sizeof fitted)) return false;
    int written = std::snprintf(out, size, "%.*s%s", static_cast<int>(name - song), song, fitted);
    return written > 0 && static_cast<std::size_t>(written) < size;
}

bool set_song_file(const char* path, const char* shown) {
    char backup[PATH_MAX], bad[PATH_MAX], recovery[PATH_MAX];
    if (std::strlen(path) >= sizeof song_path || !companion_name(path, "BAK", backup, sizeof backup) ||
        !companion_name(path, "BAD", bad, sizeof bad) || !companion_name(path, "SAV", recovery, sizeof recovery))
        return false;
    std::strcpy(song_path, path);
    std::strcpy(backup_path, backup);
    std::strcpy(bad_path, bad);
    std::strcpy(recovery_path, recovery);
    char plain[PATH_MAX];
    if (!shown) {
        // Control bytes would act on the text screen; other bytes would be
        // read as Shift-JIS.
        std::size_t i = 0;
        for (; path[i]; ++i) plain[i] = path[i] >= 0x20 && path[i] < 0x7F ? path[i] : '?';
        plain[i] = '\0';
        shown = plain;
    }
    shorten_for_screen(shown, SHOWN_NAME_COLUMNS, shown_name);
    return true;
}

const char* song_file_name() { return song_path; }
const char* backup_file_name() { return backup_path; }
const char* bad_file_name() { return bad_path; }
const char* recovery_file_name() { return recovery_path; }
const char* song_shown_name() { return shown_name; }
