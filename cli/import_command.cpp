#include "cli/import_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/file_extension.h"
#include "song/song_file.h"
#include "song/song_store.h"
#include "transfer/abc_reader.h"
#include "transfer/melody_line.h"
#include "transfer/midi_reader.h"

namespace {

// Far beyond any real MIDI or ABC file; a bigger one is not read into memory.
constexpr off_t MAX_IMPORT_BYTES = 64 << 20;

int fail(const char* program, const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "%s: %s: %s\n", program, file.c_str(), reason.c_str());
    return 1;
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (!ok) error = std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) ok = false, error = "is a directory";
    else if (!S_ISREG(st.st_mode)) ok = false, error = "not a regular file";
    else if (st.st_size > MAX_IMPORT_BYTES) ok = false, error = "too large to import";
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (ok && got < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false, error = std::strerror(errno);
            else if (n == 0) bytes.resize(got);
            else got += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return ok;
}

}  // namespace

std::string backup_name_for(const std::string& song) {
    const std::size_t slash = song.rfind('/');
    const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = song.rfind('.');
    bool lower = false;
    for (std::size_t i = name_at; i < song.size(); ++i)
        if (std::islower(static_cast<unsigned char>(song[i]))) lower = true;
    const std::string extension = lower ? "bak" : "BAK";
    std::string backup = dot != std::string::npos && dot > name_at ? song.substr(0, dot + 1) + extension
                                                                    : song + "." + extension;
    if (backup == song) backup = song + "." + extension;
    return backup;
}

int run_import(const Options& options, const char* program) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_whole_file(options.file, bytes, error)) return fail(program, options.file, error);
    MidiMusic music;
    int32_t measure_ms = options.measure_ms;
    if (has_extension(options.file, ".abc")) {
        AbcTune tune;
        AbcProblem problem;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!read_abc_tune(text, options.tune > 0 ? std::optional<int>(options.tune) : std::nullopt, tune, problem))
            return fail(program, problem.line > 0 ? options.file + ":" + std::to_string(problem.line) : options.file,
                        problem.message);
        music = std::move(tune.music);
        // The song's lines at the tune's bar lines, unless told otherwise.
        if (!options.measure_given && tune.bar_ms >= 1 && tune.bar_ms <= 3840) measure_ms = tune.bar_ms;
    } else if (!read_midi(bytes, music, error)) {
        return fail(program, options.file, error);
    }
    const Melody melody = melody_line(music, MAX_NOTES);
    bool any_note = false;
    for (const MelodyStep& step : melody.steps) any_note = any_note || step.pitch != PITCH_REST;
    if (!any_note)
        return fail(program, options.file,
                    melody.percussion_left_out ? "no notes but percussion (channel 10)" : "no notes");

    reset_song_store();
    measure_length = static_cast<int16_t>(measure_ms);
    note_count = static_cast<int16_t>(melody.steps.size());
    for (int16_t i = 0; i < note_count; ++i) note_table[i] = {melody.steps[i].pitch, melody.steps[i].length_ms};
    note_table[note_count] = {PITCH_END, 0};
    renumber_song();  // the measures that lay out the file's lines

    errno = 0;
    if (!write_song_file(options.song.c_str(), backup_name_for(options.song).c_str())) {
        std::string reason = "cannot be saved";
        if (errno != 0) reason += std::string(": ") + std::strerror(errno);
        return fail(program, options.song, reason);
    }
    if (melody.steps_found > melody.steps.size())
        std::fprintf(stderr, "%s: %s: %llu notes and rests, only the first %d kept\n", program, options.file.c_str(),
                     static_cast<unsigned long long>(melody.steps_found), MAX_NOTES);
    return 0;
}
