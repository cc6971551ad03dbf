/*
 * Stores an error code with an optional reason, and prefers that reason when giving the text.
 */
#include "files/file_error.h"

#include <cstring>

const char* file_error_text(const FileError& error) {
    if (error.reason) return error.reason;
    if (error.code) return std::strerror(error.code);
    return "unknown error";
}

bool fail(FileError& error, int code, const char* reason) {
    error.code = code;
    error.reason = reason;
    return false;
}
