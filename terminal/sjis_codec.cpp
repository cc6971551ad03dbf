#include "terminal/sjis_codec.h"

#include <iconv.h>

#include <array>

namespace {

bool convert(iconv_t cd, const char* in, std::size_t in_len, char* out, std::size_t out_cap, std::size_t& out_len) {
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char* src = const_cast<char*>(in);
    char* dst = out;
    std::size_t left = in_len, room = out_cap;
    if (iconv(cd, &src, &left, &dst, &room) == static_cast<std::size_t>(-1) || left != 0) return false;
    out_len = out_cap - room;
    return true;
}

// Decoded pairs, filled lazily: 0xFFFFFFFF not looked up yet.
constexpr char32_t NOT_LOOKED_UP = 0xFFFFFFFF;

}  // namespace

char32_t sjis_pair_to_unicode(uint8_t lead, uint8_t trail) {
    // One converter per direction, opened on first use and kept for the run.
    static iconv_t cd = iconv_open("UTF-32LE", "CP932");
    static std::array<char32_t, 0x10000> cache = [] {
        std::array<char32_t, 0x10000> a;
        a.fill(NOT_LOOKED_UP);
        return a;
    }();
    char32_t& slot = cache[static_cast<std::size_t>(lead << 8 | trail)];
    if (slot != NOT_LOOKED_UP) return slot;
    const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    unsigned char out[8];
    std::size_t n = 0;
    slot = 0;
    if (convert(cd, in, 2, reinterpret_cast<char*>(out), sizeof out, n) && n == 4)
        slot = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24);
    return slot;
}

std::size_t unicode_to_sjis(char32_t ch, uint8_t out[2]) {
    static iconv_t cd = iconv_open("CP932", "UTF-32LE");
    const unsigned char in[4] = {static_cast<unsigned char>(ch), static_cast<unsigned char>(ch >> 8),
                                 static_cast<unsigned char>(ch >> 16), static_cast<unsigned char>(ch >> 24)};
    char buffer[4];
    std::size_t n = 0;
    if (!convert(cd, reinterpret_cast<const char*>(in), 4, buffer, sizeof buffer, n) || n < 1 || n > 2) return 0;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(buffer[i]);
    return n;
}
