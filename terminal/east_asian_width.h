// The East Asian "ambiguous" characters: drawn one column wide by most
// terminals and two by those set up for CJK text (box drawing, ♪ ♯ ♭, Greek,
// arrows, circled digits...).
#pragma once

bool east_asian_ambiguous(char32_t ch);

// The characters every terminal draws two columns wide (kanji, kana,
// full-width forms).
bool east_asian_wide(char32_t ch);  // outside the first plane: the ideographs only
