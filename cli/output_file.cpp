#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string reason() { return std::strerror(errno); }

bool write_fd(int fd, const char* p, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// A new file's permissions as open(2) would give them.
mode_t default_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!temp_.empty()) unlink(temp_.c_str());
}

bool OutputFile::open(const std::string& path, std::string& error) {
    path_ = path;
    if (path == "-") {
        to_stdout_ = true;
        if (isatty(STDOUT_FILENO)) {
            error = "standard output is a terminal";
            return false;
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = tmp && *tmp ? tmp : "/tmp";
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            std::string name = dir + "/zimbela-export-XXXXXX";
            fd_ = mkostemp(name.data(), O_CLOEXEC);
            if (fd_ >= 0) unlink(name.c_str());
        }
        if (fd_ < 0) error = "no temporary file in " + dir + ": " + reason();
        return fd_ >= 0;
    }

    mode_t mode = default_mode();
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = "is a directory";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = "not a regular file, not replaced";
            return false;
        }
        if (access(path.c_str(), W_OK) != 0) {
            error = "cannot be replaced: " + reason();
            return false;
        }
        mode = st.st_mode & 07777;
    }
    temp_ = path + ".XXXXXX";
    fd_ = mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error = "cannot be written: " + reason();
        temp_.clear();
        return false;
    }
    fchmod(fd_, mode);
    return true;
}

bool OutputFile::write_all(const void* bytes, std::size_t count, std::string& error) {
    if (write_fd(fd_, static_cast<const char*>(bytes), count)) return true;
    error = "cannot be written: " + reason();
    return false;
}

bool OutputFile::commit(std::string& error) {
    if (to_stdout_) {
        if (lseek(fd_, 0, SEEK_SET) != 0) {
            error = "cannot read back the temporary file: " + reason();
            return false;
        }
        char buffer[1 << 16];
        for (;;) {
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "cannot read back the temporary file: " + reason();
                return false;
            }
            if (n == 0) return true;
            if (!write_fd(STDOUT_FILENO, buffer, static_cast<std::size_t>(n))) {
                error = "cannot be written: " + reason();
                return false;
            }
        }
    }
    if (fsync(fd_) != 0 || close(fd_) != 0) {
        fd_ = -1;
        error = "cannot be written: " + reason();
        return false;
    }
    fd_ = -1;
    if (rename(temp_.c_str(), path_.c_str()) != 0) {
        error = "cannot be replaced: " + reason();
        return false;
    }
    temp_.clear();
    return true;
}
