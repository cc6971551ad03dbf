// Whether a file name ends in an extension, in any case: ".abc" matches
// "tune.ABC" but not ".abc" alone.
#pragma once

#include <string_view>

inline bool has_extension(std::string_view name, std::string_view extension) {
    if (name.size() <= extension.size()) return false;
    name.remove_prefix(name.size() - extension.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        if (c != extension[i]) return false;
    }
    return true;
}
