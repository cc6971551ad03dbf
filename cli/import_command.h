// --import: the melody line of a MIDI file or of an ABC tune (an .abc file)
// as the song file, saved the way key 8 saves (the old file kept as the
// backup).
#pragma once

#include <string>

#include "cli/command_line.h"

// The backup's name for a song file: ZIMBELA.TXT -> ZIMBELA.BAK; the
// extension replaced by BAK (bak where the name is in lower case), or BAK
// added where there is none or the name already ends so.
std::string backup_name_for(const std::string& song);

// The exit status: 0, or 1 after a one-line message on standard error.
int run_import(const Options& options, const char* program);
