// The notation formats of an export, told by the file name's extension.
#pragma once

#include <optional>
#include <string_view>

#include "base/file_extension.h"

enum class Notation { Midi, MusicXml, Mxl, Abc };

// The format a file name asks for (.mid .midi .musicxml .xml .mxl .abc, in
// any case), or nothing.
inline std::optional<Notation> notation_for(std::string_view name) {
    if (has_extension(name, ".mid") || has_extension(name, ".midi")) return Notation::Midi;
    if (has_extension(name, ".musicxml") || has_extension(name, ".xml")) return Notation::MusicXml;
    if (has_extension(name, ".mxl")) return Notation::Mxl;
    if (has_extension(name, ".abc")) return Notation::Abc;
    return std::nullopt;
}
