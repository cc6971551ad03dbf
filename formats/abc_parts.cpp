#include "formats/abc_parts.h"

#include "formats/abc_syntax.h"

namespace abc {

namespace {

// Groups nest no deeper (no real order comes near).
constexpr int DEPTH_LIMIT = 64;

// The items from value[i] to the ')' that closes the group (or the end);
// false when it is no order.
bool read_items(std::string_view value, std::size_t& i, int depth, std::vector<PartItem>& items) {
    bool may_count = false;  // a number may follow: it counts the last item
    while (i < value.size()) {
        const char c = value[i];
        if (c >= 'A' && c <= 'Z') {
            items.push_back({c, {}, 1});
            may_count = true;
            ++i;
        } else if (c == '(') {
            if (depth >= DEPTH_LIMIT) return false;
            ++i;
            PartItem group;
            if (!read_items(value, i, depth + 1, group.group)) return false;
            items.push_back(std::move(group));
            may_count = i < value.size() && value[i] == ')';
            if (may_count) ++i;
        } else if (c == ')') {
            return depth > 0;
        } else if (is_digit(c)) {
            int64_t times;
            read_number(value, i, times);
            if (!may_count || times == 0) return false;
            items.back().times = static_cast<uint64_t>(times);
            may_count = false;
        } else if (c == '.' || is_space(c)) {
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool read_parts_order(std::string_view value, std::vector<PartItem>& order) {
    order.clear();
    std::size_t i = 0;
    const bool read = read_items(value, i, 0, order);
    if (!read) order.clear();
    return read;
}

}  // namespace abc
