#include "screen/title_screen.h"

#include "app/read_key.h"
#include "screen/machine_profile.h"

void show_title() {
    clear_and_pause();
    read_key();
}
