/*
 * Switches the screens' language through one shared pointer.
 */
#include "screen/screen_texts.h"

#include "console/console.h"

const ScreenTexts* screen_texts = &texts_japanese;

void select_screen_texts() {
    // Any language but English gets Japanese.
    screen_texts = con_language() == LANGUAGE_ENGLISH ? &texts_english : &texts_japanese;
}
