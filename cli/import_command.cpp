/*
 * Turns the melody of a MIDI file or an ABC tune into the song file. The input is opened and
 * checked against the song's path, read into a melody, and copied as notes into the shared song
 * store, which is then renumbered and saved. The store and the song file stay untouched until
 * reading has succeeded and at least one pitched note was found. Notices wait until the save is
 * done, so a failed run prints only its error.
 */
#include "cli/import_command.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/file_extension.h"
#include "cli/cli_message.h"
#include "cli/same_file.h"
#include "files/open_for_reading.h"
#include "song/song_file.h"
#include "song/song_names.h"
#include "song/song_store.h"
#include "formats/abc_reader.h"
#include "formats/melody_line.h"
#include "formats/midi_melody_reader.h"

namespace {

// The ABC tune asked for as a melody, and its bar as the measure unless one
// was given; false with the problem said.
bool read_abc(const Options& options, const char* program, ByteSource& bytes, Melody& melody, int32_t& measure_ms,
              std::string& notice) {
    AbcTune tune;
    AbcProblem problem;
    AbcRequest request;
    // Zero means no --tune was given, so request.number keeps its default.
    if (options.tune > 0) request.number = options.tune;
    request.voice = options.voice;
    request.max_steps = MAX_NOTES;
    if (!read_abc_tune(bytes, request, tune, problem)) {
        fail(program, problem.line > 0 ? options.file + ":" + std::to_string(problem.line) : options.file,
             problem.message);
        return false;
    }
    // The song's lines at the tune's bar lines, unless told otherwise.
    if (!options.measure_given && tune.bar_ms >= 1 && tune.bar_ms <= 3840) measure_ms = tune.bar_ms;
    if (!tune.passed_over.empty())
        notice = "the voice V:" + tune.voice + " read (V:" + tune.passed_over + ", the first, holds no pitched notes)";
    // Both notices can apply to one tune; they are then joined by "; " into a single message.
    if (tune.cut)
        notice += std::string(notice.empty() ? "" : "; ") + "more than " + std::to_string(MAX_NOTES) +
                  " notes and rests, only the first " + std::to_string(MAX_NOTES) + " kept (the rest cut)";
    melody = std::move(tune.melody);
    return true;
}

// Opens the file to import for reading: a regular file only, and without
// waiting (a FIFO would block the open until a writer came). -1 with the
// reason.
int open_input(const std::string& path, struct stat& st, std::string& error) {
    // On success the caller owns the returned descriptor and must close it. st describes the file
    // that was actually opened, so comparing it with the song's path needs no second lookup of
    // this name.
    OpenedFile opened;
    if (!open_for_reading(path.c_str(), opened)) {
        error = file_error_text(opened.error);
        return -1;
    }
    st = opened.st;
    return opened.fd;
}

int import(const Options& options, const char* program) {
    std::string error;
    struct stat st;
    int fd = open_input(options.file, st, error);
    if (fd < 0) return fail(program, options.file, error);
    if (names_file(options.song, st)) {
        close(fd);
        return fail(program, options.file, "is the song file to write: the import would replace what it reads");
    }
    Melody melody;
    // Only read_abc may change this. Without --measure, a tune with a bar of 1500 ms sets 1500,
    // while a bar of 4000 ms is over the limit of 3840 and leaves the default 1920. A MIDI import
    // keeps the option's value.
    int32_t measure_ms = options.measure_ms;
    FileBytes bytes(fd, static_cast<uint64_t>(st.st_size));
    std::string notice;  // said once the song is saved
    if (has_extension(options.file, ".abc")) {
        const bool read = read_abc(options, program, bytes, melody, measure_ms, notice);
        close(fd);
        if (!read) return 1;
    } else {
        bool read = read_midi_melody(bytes, MAX_NOTES, melody, error);
        close(fd);
        if (!read) return fail(program, options.file, error);
        if (melody.steps_found > melody.steps.size())
            notice = std::to_string(melody.steps_found) + " notes and rests, only the first " +
                     std::to_string(MAX_NOTES) + " kept";
    }
    // Rests are steps too, so a melody can have steps and still be silent. It is refused here,
    // before the store and the old song are replaced.
    bool any_note = false;
    for (const MelodyStep& step : melody.steps) any_note = any_note || step.pitch != PITCH_REST;
    if (!any_note)
        return fail(program, options.file,
                    melody.percussion_left_out ? "no notes but percussion (channel 10)" : "no notes");

    std::vector<Note> notes;
    notes.reserve(melody.steps.size());
    for (const MelodyStep& step : melody.steps) notes.push_back({step.pitch, step.length_ms});
    // The cast loses nothing: a bar taken from the tune is at most 3840, as is --measure, and
    // int16_t holds up to 32767.
    song_store_assign(notes, static_cast<int16_t>(measure_ms));
    renumber_song();  // the measures that lay out the file's lines

    // kept matters after a successful save too: a missing backup or a song written in place is
    // reported, but the exit status stays 0.
    FileError written;
    OldFileKept kept;
    const std::string backup = backup_name_for(options.song);
    char bad[PATH_MAX];
    if (!companion_name(options.song.c_str(), "BAD", bad, sizeof bad) ||
        !write_song_file(options.song.c_str(), backup.c_str(), bad, written, &kept))
        return fail(program, options.song, std::string("cannot be saved: ") + file_error_text(written));
    // Saved; what became of the old song where it is not simply the backup.
    if (kept.no_backup) tell(program, backup, std::string("no backup made: ") + file_error_text(kept.error));
    if (kept.in_place) tell(program, options.song, std::string("written in place; the old song is kept in ") + kept.path);
    if (!notice.empty()) tell(program, options.file, notice);
    return 0;
}

}  // namespace

// Where companion_name fails, the whole name is kept and extended, so ZIMBELA.TXT would give
// ZIMBELA.TXT.BAK.
std::string backup_name_for(const std::string& song) {
    char backup[PATH_MAX];
    return companion_name(song.c_str(), "BAK", backup, sizeof backup) ? backup : song + ".BAK";
}

int run_import(const Options& options, const char* program) {
    try {
        return import(options, program);
    } catch (const std::bad_alloc&) {
        return fail(program, options.file, "not enough memory to read it");
    }
}
