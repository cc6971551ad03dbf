/*
 * Glyphs become terminal bytes in one of three modes: UTF-8, ASCII only, or an iconv converter.
 * choose and choose_ascii set the mode; has and append read it and turn to bytes_of only when a
 * converter is open. Its results are cached per glyph until the next choice of codeset.
 */
#include "terminal/output_codeset.h"

#include <array>
#include <cctype>

#include "terminal/screen_update.h"

namespace {

// Codeset names compared without case, '-' and '_': "UTF-8", "utf8".
std::string squeezed(std::string_view name) {
    std::string s;
    for (char c : name)
        if (c != '-' && c != '_') s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool writes_utf8(std::string_view codeset) {
    // glibc names the codeset of the C and POSIX locales ANSI_X3.4-1968.
    const std::string s = squeezed(codeset);
    // The dot survives squeezing, so "ANSI_X3.4-1968" is compared as "ansix3.41968".
    return s.empty() || s == "utf8" || s == "ansix3.41968" || s == "ascii" || s == "usascii";
}

OutputCodeset::~OutputCodeset() {
    if (converter_ != reinterpret_cast<iconv_t>(-1)) iconv_close(converter_);
}

bool OutputCodeset::choose(std::string_view codeset) {
    // The cache is keyed by glyph alone, so entries of the previous codeset would otherwise be
    // served for the new one.
    converted_.clear();
    if (converter_ != reinterpret_cast<iconv_t>(-1)) iconv_close(converter_);
    converter_ = reinterpret_cast<iconv_t>(-1);
    utf8_ = true;
    ascii_ = false;
    name_ = "UTF-8";
    if (writes_utf8(codeset)) return true;
    // iconv_open needs a terminated string, which a string_view does not promise. The explicit LE
    // matches the byte order bytes_of builds by hand.
    iconv_t cd = iconv_open(std::string(codeset).c_str(), "UTF-32LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    converter_ = cd;
    utf8_ = false;
    name_ = codeset;
    return true;
}

void OutputCodeset::choose_ascii() {
    // This closes any converter and must come first, since it also sets utf8_ to true.
    choose("UTF-8");
    utf8_ = false;
    ascii_ = true;
    name_ = "ASCII";
}

// Needs an open converter. Failures are cached as empty strings, so iconv is asked once per glyph.
const std::string& OutputCodeset::bytes_of(char32_t glyph) const {
    auto found = converted_.find(glyph);
    if (found != converted_.end()) return found->second;
    std::string bytes;
    const std::array<char, 4> in = {static_cast<char>(glyph), static_cast<char>(glyph >> 8),
                                    static_cast<char>(glyph >> 16), static_cast<char>(glyph >> 24)};
    std::array<char, 16> out{};
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    char* dst = out.data();
    std::size_t left = in.size(), room = out.size();
    if (iconv(converter_, &src, &left, &dst, &room) != static_cast<std::size_t>(-1) && left == 0) {
        // A stateful codeset (ISO-2022) ends in its initial shift state.
        iconv(converter_, nullptr, nullptr, &dst, &room);
        // For U+3042 in ISO-2022-JP, a 3-byte shift, 2 bytes and a 3-byte shift back leave room at
        // 8, so 8 bytes are kept.
        bytes.assign(out.data(), out.size() - room);
    }
    return converted_.emplace(glyph, std::move(bytes)).first->second;
}

bool OutputCodeset::has(char32_t glyph) const {
    return utf8_ || glyph < 0x80 || (!ascii_ && !bytes_of(glyph).empty());
}

bool OutputCodeset::append(std::string& out, char32_t glyph) const {
    if (utf8_ || glyph < 0x80) {
        append_utf8(out, glyph);
        return true;
    }
    if (ascii_) return false;
    const std::string& bytes = bytes_of(glyph);
    if (bytes.empty()) return false;
    out += bytes;
    return true;
}
