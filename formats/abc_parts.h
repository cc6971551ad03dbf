// The order of parts that a tune's header gives (P:AABA, P:(AB)3C, P:A999):
// letters and groups in parentheses, each played as often as the number
// after it says, however large; played one part at a time, so that nothing
// is written out.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace abc {

struct PartItem {
    char letter = 0;              // a part, or 0 for a group
    std::vector<PartItem> group;  // the group's items
    uint64_t times = 1;
};

// The order in `value`; false when it is none (P:March names the tune's
// part).
bool read_parts_order(std::string_view value, std::vector<PartItem>& order);

// Calls play(letter) for each part in the order, until it returns false.
template <class Play>
bool each_part(const std::vector<PartItem>& order, Play&& play) {
    for (const PartItem& item : order)
        for (uint64_t k = 0; k < item.times; ++k)
            if (item.letter != 0 ? !play(item.letter) : !each_part(item.group, play)) return false;
    return true;
}

}  // namespace abc
