// The song file ZIMBELA.TXT in the current directory.
#pragma once

constexpr const char* SONG_FILE_NAME = "ZIMBELA.TXT";

void load_song();
void save_song();
