// Loads the song file at any path into the song store, as the editor loads
// ZIMBELA.TXT.
#pragma once

#include <string>

// False with the reason in error when the file is missing, not a regular
// file, unreadable, not a song file, or holds no notes. The song store holds
// the song after, renumbered as before play.
bool load_song_at(const std::string& path, std::string& error);
