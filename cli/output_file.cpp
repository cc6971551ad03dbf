/*
 * Sends output either straight to standard output or into a replacement file that commit puts in
 * place. Call open first, then write, then commit; a file left uncommitted is abandoned by the
 * destructor.
 */
#include "cli/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/standard_descriptors.h"
#include "files/write_all.h"

namespace {

std::string reason() { return std::strerror(errno); }

}  // namespace

OutputFile::~OutputFile() {
    if (open_) abandon_replace(replacement_);
}

bool OutputFile::open(const std::string& path, std::string& error) {
    if (path == "-") {
        to_stdout_ = true;
        if (standard_descriptor_was_closed(STDOUT_FILENO)) {
            error = "is closed";
            return false;
        }
        if (isatty(STDOUT_FILENO)) {
            error = "is a terminal";
            return false;
        }
        return true;
    }
    if (!begin_replace(replacement_, path.c_str())) {
        error = std::string("cannot be written: ") + file_error_text(replacement_.error);
        return false;
    }
    open_ = true;
    return true;
}

bool OutputFile::write_all(const void* bytes, std::size_t count, std::string& error) {
    if (::write_all(fd(), bytes, count)) return true;
    // errno is read here and again in reason(), so no call that could change it may come between
    // the failed write and these lines.
    reader_gone_ = to_stdout_ && errno == EPIPE;
    error = "cannot be written: " + reason();
    return false;
}

bool OutputFile::commit(std::string& error) {
    if (to_stdout_) return true;
    // Cleared before the attempt, so the destructor does not abandon the replacement again,
    // whether or not finish_replace succeeds.
    open_ = false;
    if (!finish_replace(replacement_, nullptr)) {
        error = std::string("cannot be written: ") + file_error_text(replacement_.error);
        return false;
    }
    return true;
}
