// Names made from another name (a recovery file, a backup, a kept bad file,
// the next name of a series, a temporary file) that fit within NAME_MAX
// whatever the length of the name they come from, and still show it.
#pragma once

#include <cstddef>
#include <string_view>

// The hash of a name that a shortened name carries: "~" and 8 hex digits.
constexpr std::size_t NAME_HASH_LENGTH = 9;

// Writes `name` + `tail` into `out` (a name, no directory; `size` at least
// NAME_MAX + 1). Where that is longer than NAME_MAX bytes, the part of
// `name` before its extension (its last ".xyz", up to 16 bytes) is cut
// (never inside a UTF-8 character) and followed by "~" and a hash of the
// whole name, so that two long names that begin alike stay apart:
// "<start of name>~1a2b3c4d.txt<tail>". False (ENAMETOOLONG in errno) when
// not even that fits.
bool fit_name(std::string_view name, std::string_view tail, char* out, std::size_t size);
