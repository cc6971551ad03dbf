/*
 * Joins a name and a tail, shortening the name around a hash when the result would pass NAME_MAX
 * bytes.
 */
#include "files/fitted_name.h"

#include <limits.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t LONGEST_EXTENSION = 16;

// FNV-1a: small, and the same on every machine, so that the same long
// name always gets the same short one.
uint32_t name_hash(std::string_view name) {
    uint32_t hash = 2166136261u;
    // Unsigned bytes give the same hash where char is signed; the product wraps modulo 2^32.
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    return hash;
}

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

bool fit_name(std::string_view name, std::string_view tail, char* out, std::size_t size) {
    if (size < NAME_MAX + 1) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (name.size() + tail.size() <= NAME_MAX) {
        std::memcpy(out, name.data(), name.size());
        std::memcpy(out + name.size(), tail.data(), tail.size());
        out[name.size() + tail.size()] = '\0';
        return true;
    }
    std::string_view extension;
    std::size_t dot = name.rfind('.');
    // A dot in first place begins a hidden file's name, not an extension.
    if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= LONGEST_EXTENSION) extension = name.substr(dot);
    std::size_t fixed = NAME_HASH_LENGTH + extension.size() + tail.size();
    if (fixed >= NAME_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    // With NAME_MAX 255, a 300-byte name ending in ".txt" and the tail ".1" give fixed = 9 + 4 + 2
    // = 15 and keep = 240. name[keep] is the first byte cut off: while it continues a character,
    // the cut moves back towards that character's start.
    std::size_t keep = NAME_MAX - fixed;
    while (keep > 0 && continuation_byte(name[keep])) --keep;
    int n = std::snprintf(out, size, "%.*s~%08x%.*s%.*s", static_cast<int>(keep), name.data(), name_hash(name),
                          static_cast<int>(extension.size()), extension.data(), static_cast<int>(tail.size()),
                          tail.data());
    return n > 0 && static_cast<std::size_t>(n) < size;
}
