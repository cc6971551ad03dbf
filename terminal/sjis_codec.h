// Shift-JIS (code page 932) to Unicode and back, through iconv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The character of a double-byte code, or 0 when code page 932 has none.
char32_t sjis_pair_to_unicode(uint8_t lead, uint8_t trail);

// The code page 932 bytes of a character: 1 or 2 bytes written to out, 0 when
// the code page has no such character.
std::size_t unicode_to_sjis(char32_t ch, uint8_t out[2]);

// Text in the locale's character set (a file name) as Shift-JIS for the
// text screen: '?' for a byte that is no character, a character that code
// page 932 lacks, and a control character.
std::string sjis_from_locale_text(const char* text);
