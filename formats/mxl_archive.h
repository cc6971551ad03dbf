// A compressed MusicXML file (.mxl): a zip archive (libzip) of the
// "mimetype" entry first and stored, META-INF/container.xml naming the
// score, and the score itself, deflated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* MXL_SCORE_NAME = "score.musicxml";

// False with libzip's reason in error.
bool write_mxl(std::string_view musicxml, std::vector<uint8_t>& out, std::string& error);
