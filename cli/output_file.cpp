/*
 * Sends a command's output either to a replacement file or to standard output. open() picks the
 * route, fd() and write_all() then fill a temporary descriptor on both, and commit() publishes the
 * result. Without a successful commit, the destructor discards what was written.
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
    if (scratch_ >= 0) close(scratch_);
    if (open_) abandon_replace(replacement_);
}

bool OutputFile::open(const std::string& path, std::string& error) {
    if (path == "-") {
        to_stdout_ = true;
        if (standard_descriptor_was_closed(STDOUT_FILENO)) {
            error = "is closed";
            return false;
        }
        // Checked before any output is made, so a refusal costs no work.
        if (isatty(STDOUT_FILENO)) {
            error = "is a terminal";
            return false;
        }
        FileError failed;
        scratch_ = scratch_file(failed);
        if (scratch_ < 0) error = std::string("no scratch file: ") + file_error_text(failed);
        return scratch_ >= 0;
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
    error = "cannot be written: " + reason();
    return false;
}

bool OutputFile::commit(std::string& error) {
    if (to_stdout_) {
        // Writing left the offset at the end; without the rewind the first read would return 0 and
        // nothing would be copied.
        if (lseek(scratch_, 0, SEEK_SET) != 0) {
            error = "cannot read back the scratch file: " + reason();
            return false;
        }
        char buffer[1 << 16];
        for (;;) {
            // With full reads, 150,000 bytes pass as 65,536, 65,536 and 18,928, then 0 ends the
            // loop.
            ssize_t n = read(scratch_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "cannot read back the scratch file: " + reason();
                return false;
            }
            if (n == 0) return true;
            if (!::write_all(STDOUT_FILENO, buffer, static_cast<std::size_t>(n))) {
                // EPIPE is seen here only if SIGPIPE does not end the process first.
                reader_gone_ = errno == EPIPE;
                error = "cannot be written: " + reason();
                return false;
            }
        }
    }
    // Cleared before finishing, so the destructor does not abandon a replacement already finished
    // or failed.
    open_ = false;
    if (!finish_replace(replacement_, nullptr)) {
        error = std::string("cannot be written: ") + file_error_text(replacement_.error);
        return false;
    }
    return true;
}
