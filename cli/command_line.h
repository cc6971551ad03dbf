// The programs' options, parsed with getopt_long:
//   zimbela [SONG]                   the editor on SONG (default ZIMBELA.TXT)
//   zimbela --export FILE [SONG]     SONG (default ZIMBELA.TXT) as audio or MIDI
//   zimbela --import FILE.mid [SONG] a MIDI file's melody as the song file SONG
//   zimbela --import FILE.abc [SONG] an ABC tune's melody (--tune N: the tune X:N,
//                                    --voice ID: its voice V:ID)
//   zimbela --play SONG              SONG through the speaker, without the editor
//   --measure MS                     measure length (1..3840, default 1920)
//   --rate HZ                        audio sample rate (8000..192000, default 48000)
//   --tempo BPM, --meter N/D         the beat and time signature of a MIDI,
//                                    MusicXML or ABC export (default: found)
//   -h/--help, -V/--version
#pragma once

#include <cstdint>
#include <string>

enum class Action { Editor, Help, Version, Export, Import, Play, UsageError };

struct Options {
    Action action = Action::Editor;
    std::string file;                 // what --export writes or --import reads
    std::string song = "ZIMBELA.TXT";
    int32_t measure_ms = 1920;
    bool measure_given = false;
    int32_t tune = 0;                 // --tune N: the ABC tune X:N; 0 for the first
    std::string voice;                // --voice ID: the ABC tune's voice V:ID; "" for the first with pitched notes
    int32_t sample_rate = 48000;
    int32_t tempo_bpm = 0;            // --tempo: quarters a minute; 0 to find it
    int32_t meter_numerator = 0;      // --meter N/D; 0 to find it
    int32_t meter_denominator = 0;
    std::string error;                // for UsageError: what was wrong
};

constexpr int32_t MIN_SAMPLE_RATE = 8000;
constexpr int32_t MAX_SAMPLE_RATE = 192000;

// Parses argv (getopt_long's state is reset first, so it may run again).
Options parse_command_line(int argc, char** argv);

// The usage text of --help, and the line of --version.
std::string usage_text(const char* program);
std::string version_text(const char* program);
