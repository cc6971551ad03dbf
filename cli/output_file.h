// An output file of the command line, written through files/: it appears
// whole or not at all (files/file_replace.h). "-" is standard output,
// written as the output is made.
#pragma once

#include <unistd.h>

#include <string>

#include "files/file_replace.h"

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the new file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with the reason in error: the file is a directory or no regular
    // file, may not be written, no new file can be made beside it; standard
    // output is a terminal or was closed.
    bool open(const std::string& path, std::string& error);
    int fd() const { return to_stdout_ ? STDOUT_FILENO : replacement_.temp.fd; }
    // Standard output: a stream, never sought back.
    bool is_stream() const { return to_stdout_; }
    bool write_all(const void* bytes, std::size_t count, std::string& error);
    // Puts the file in place; false (and nothing in place) on failure.
    bool commit(std::string& error);
    // After a failed commit to standard output: the reader had gone (a
    // closed pipe), which is no error to report.
    bool reader_gone() const { return reader_gone_; }

private:
    FileReplacement replacement_;
    bool open_ = false;
    bool to_stdout_ = false;
    bool reader_gone_ = false;
};
