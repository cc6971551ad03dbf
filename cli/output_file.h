// An output file that appears whole or not at all: written as a temporary
// file beside it, then renamed over it. "-" is standard output, written from
// an unnamed temporary file once the whole output is made, since an audio
// file's header is finished last.
#pragma once

#include <string>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with the reason in error: the directory takes no new file, the
    // file is a directory or may not be written, standard output is a
    // terminal.
    bool open(const std::string& path, std::string& error);
    int fd() const { return fd_; }
    bool write_all(const void* bytes, std::size_t count, std::string& error);
    // Puts the file in place; false (and nothing in place) on failure.
    bool commit(std::string& error);

private:
    std::string path_;
    std::string temp_;
    int fd_ = -1;
    bool to_stdout_ = false;
};
