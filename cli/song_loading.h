// Loads the song file at any path with the core's own loader, which reads
// ZIMBELA.TXT in the current directory: it runs in the file's directory, or
// in a private directory where that name links to the file, and the
// current directory is put back after.
#pragma once

#include <string>

// False with the reason in error when the file is missing, not a regular
// file, unreadable, or gives no notes (a bad song file loads as the empty
// song). Needs a host attached; the song store holds the song after, as
// renumbered before play.
bool load_song_at(const std::string& path, std::string& error);
