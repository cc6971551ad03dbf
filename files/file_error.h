// Why a file operation failed: an errno value, and where that says too
// little, a reason of our own.
#pragma once

struct FileError {
    int code = 0;                  // errno, 0 when there is none
    const char* reason = nullptr;  // our own words, or nullptr: strerror(code)
};

// The reason as a short text for a message ("Permission denied", "not a
// regular file"); "unknown error" when nothing was recorded.
const char* file_error_text(const FileError& error);

// Records errno (or the code given) and an optional reason; returns false,
// so that a failing step can end with `return fail(error, ...)`.
bool fail(FileError& error, int code, const char* reason = nullptr);
