// Whether a file name ends in an extension, in any case. The extension is
// given in lower case with its dot (".abc"). The last part of the path must
// have something before the extension: "tune.ABC" and "dir/tune.abc" match,
// ".abc" and "dir/.abc" (hidden files without an extension) do not.
#pragma once

#include <string_view>

#include "base/ascii.h"

constexpr bool has_extension(std::string_view name, std::string_view extension) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.size() <= extension.size()) return false;
    name.remove_prefix(name.size() - extension.size());
    for (std::size_t i = 0; i < name.size(); ++i)
        if (to_lower(name[i]) != extension[i]) return false;
    return true;
}
