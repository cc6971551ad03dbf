// The bytes of the terminal's text. A UTF-8 locale, and the C or POSIX
// locale (also what an unset or unknown locale name gives), get UTF-8: the
// terminal is almost always UTF-8 today. Any other locale's codeset (EUC-JP,
// Shift_JIS, ISO-8859-1...) gets the glyphs converted with iconv. A
// terminal found to be 8-bit where the locale says UTF-8 gets ASCII only.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>
#include <unordered_map>

// What the locale's codeset is, from nl_langinfo(CODESET) after
// setlocale(LC_ALL, ""): true for the codesets that are written as UTF-8.
bool writes_utf8(std::string_view codeset);

class OutputCodeset {
public:
    OutputCodeset() = default;
    ~OutputCodeset();
    OutputCodeset(const OutputCodeset&) = delete;
    OutputCodeset& operator=(const OutputCodeset&) = delete;

    // The codeset to write; false (and UTF-8 kept) when iconv has no
    // converter to it.
    bool choose(std::string_view codeset);
    // Plain ASCII: every other glyph has a stand-in.
    void choose_ascii();
    bool utf8() const { return utf8_; }
    bool ascii() const { return ascii_; }
    const std::string& name() const { return name_; }

    // Appends the bytes of a glyph; false, and nothing appended, when the
    // codeset has no such character.
    bool append(std::string& out, char32_t glyph) const;
    bool has(char32_t glyph) const;

private:
    const std::string& bytes_of(char32_t glyph) const;

    bool utf8_ = true;
    bool ascii_ = false;
    std::string name_ = "UTF-8";
    iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
    // Converted glyphs; an empty string for one the codeset lacks.
    mutable std::unordered_map<char32_t, std::string> converted_;
};
