// The one way a file is opened for reading: the name walked once by the
// link rule (files/resolve_path.h), the file opened once, and only when it
// is a regular file. A FIFO would wait for a writer and a device may act on
// being opened: neither is opened. What went wrong is told apart, so that a
// file that could not be read is never taken for a file with bad content.
#pragma once

#include <sys/stat.h>

#include "files/file_error.h"

enum class ReadRefusal {
    None,         // open: the descriptor is good
    Missing,      // nothing has the name (or a directory on the way is missing)
    Directory,    // a directory
    NotRegular,   // a FIFO, a device, a socket
    LinkRefused,  // a link that the shared-directory rule does not follow, or a loop of links
    ReadError,    // the file or its path could not be read: errno in error.code
};

struct OpenedFile {
    int fd = -1;                          // open for reading, close-on-exec
    ReadRefusal refusal = ReadRefusal::None;
    struct stat st {};                    // the file opened
    FileError error;                      // the reason, for a message
};

// Opens `name` for reading. True with the descriptor (the caller closes it);
// false with the refusal and its reason ("No such file or directory", "is a
// directory", "not a regular file", the rule's words, or strerror).
bool open_for_reading(const char* name, OpenedFile& out);
