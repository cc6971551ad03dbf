/*
 * Text moves between code page 932 and Unicode through two iconv converters, both run by convert.
 * Decoded pairs are cached, while encoding asks iconv each time. Locale text is split into wide
 * characters by mbrtowc, which follows the current LC_CTYPE locale, and each is then encoded by
 * unicode_to_sjis.
 */
#include "terminal/sjis_codec.h"

#include <iconv.h>

#include <array>
#include <cstring>
#include <cwchar>

namespace {

bool convert(iconv_t cd, const char* in, std::size_t in_len, char* out, std::size_t out_cap, std::size_t& out_len) {
    // A failed iconv_open ends up here, so without a converter every lookup reports no character.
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
    // One slot for each lead and trail combination, 256 KB in all. The filler cannot be 0, because
    // 0 is a valid cached answer: no character.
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
    // Set before converting, so that a failure is remembered as well.
    slot = 0;
    // Exactly one character is 4 bytes. The pair 0x41 0x42 would decode as two letters, 8 bytes,
    // and is refused.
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
    // On a return of 0, out is left untouched.
    if (!convert(cd, reinterpret_cast<const char*>(in), 4, buffer, sizeof buffer, n) || n < 1 || n > 2) return 0;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(buffer[i]);
    return n;
}

std::string sjis_from_locale_text(const char* text) {
    std::string out;
    std::mbstate_t state{};
    const char* p = text;
    std::size_t left = std::strlen(text);
    while (left > 0) {
        wchar_t wide = 0;
        std::size_t used = std::mbrtowc(&wide, p, left, &state);
        // An unfinished character at the end also lands here: a 3-byte UTF-8 character cut to 2
        // bytes gives two '?', one per byte.
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2) || used == 0) {
            // A byte that is no character here: one '?', and on.
            state = std::mbstate_t{};
            out += '?';
            ++p;
            --left;
            continue;
        }
        p += used;
        left -= used;
        uint8_t bytes[2];
        std::size_t n = 0;
        // Control characters would act on the text screen.
        if (wide >= 0x20 && wide != 0x7F) n = unicode_to_sjis(static_cast<char32_t>(wide), bytes);
        // Checks the result too, in case a character converts to a control byte.
        if (n == 1 && bytes[0] < 0x20) n = 0;
        if (n == 0) out += '?';
        else out.append(reinterpret_cast<const char*>(bytes), n);
    }
    return out;
}
