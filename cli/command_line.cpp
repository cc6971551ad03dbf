/*
 * Turns argv into one Options value and builds the help and version texts. getopt_long hands over
 * one option at a time, take_option stores it or answers with what is wrong, and the words left
 * over give the song name. Rules that span several options are checked last, so the options may
 * come in any order. No message is printed here: a mistake comes back as Action::UsageError with
 * its text, for the caller to show. The scan works on getopt's global variables, so two parses
 * must not run at once.
 */
#include "cli/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

#include "base/file_extension.h"
#include "base/printable.h"
#include "song/song_file.h"
#include "formats/audio_file.h"
#include "formats/notation_format.h"
#include "formats/song_meter.h"

namespace {

// Starting at 256 keeps these codes clear of the characters getopt_long returns, such as 'h', ':'
// and '?'. take_option also relies on it when it tests optopt < 256 to tell a letter from a long
// option.
enum LongOnly { OPT_EXPORT = 256, OPT_IMPORT, OPT_PLAY, OPT_MEASURE, OPT_RATE, OPT_TUNE, OPT_VOICE, OPT_TEMPO, OPT_METER };

const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"export", required_argument, nullptr, OPT_EXPORT},
    {"import", required_argument, nullptr, OPT_IMPORT},
    {"play", required_argument, nullptr, OPT_PLAY},
    {"measure", required_argument, nullptr, OPT_MEASURE},
    {"rate", required_argument, nullptr, OPT_RATE},
    {"tune", required_argument, nullptr, OPT_TUNE},
    {"voice", required_argument, nullptr, OPT_VOICE},
    {"tempo", required_argument, nullptr, OPT_TEMPO},
    {"meter", required_argument, nullptr, OPT_METER},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number within lo..hi, or nothing.
bool parse_number(const char* text, int32_t lo, int32_t hi, int32_t& value) {
    // strtol itself would skip leading blanks and take a sign; asking for a digit first refuses "
    // 5", "+5", "-5" and an empty text.
    if (*text < '0' || *text > '9') return false;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // A rest after the digits, as in "48k", is refused too. value is written only after this test,
    // so a refused text leaves it as it was.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// A time signature N/D: N of 1 to 32, D of 2, 4, 8 or 16, the bar no longer
// than sixteen quarters.
bool parse_meter(const char* text, int32_t& numerator, int32_t& denominator) {
    const std::string word = text;
    const std::size_t slash = word.find('/');
    if (slash == std::string::npos) return false;
    const std::string n = word.substr(0, slash), d = word.substr(slash + 1);
    // The numerator may already be stored when the denominator is refused; that does no harm,
    // because usage_error starts from a new Options.
    if (!parse_number(n.c_str(), 1, 32, numerator) || !parse_number(d.c_str(), 2, 16, denominator)) return false;
    if (denominator != 2 && denominator != 4 && denominator != 8 && denominator != 16) return false;
    // N/D lasts 4N/D quarters, compared here without dividing: 32/8 gives 128 <= 128 and passes,
    // 17/4 gives 68 > 64 and is refused.
    return numerator * 4 <= 16 * denominator;
}

// Starts from a new Options, so nothing taken before the mistake reaches the caller.
Options usage_error(std::string message) {
    Options o;
    o.action = Action::UsageError;
    o.error = std::move(message);
    return o;
}

// What the options say beyond Options itself.
struct Given {
    // rate is kept apart from its value, since --rate 48000 asks for the default and must still be
    // refused where no audio is written.
    bool rate = false, tune = false, help = false, version = false;
};

// Takes the option `c` (`word` as typed); what is wrong with it, or nothing.
std::string take_option(int c, const char* word, Options& o, Given& given) {
    const std::string shown = printable(word);
    switch (c) {
        case 'h': given.help = true; return {};
        case 'V': given.version = true; return {};
        case OPT_PLAY:
            // Action::Editor doubles as "no action chosen yet", so a second --play is refused just
            // like a mix of two actions.
            if (o.action != Action::Editor) return "only one of --export, --import and --play at a time";
            o.action = Action::Play;
            o.song = optarg;
            return o.song.empty() ? "--play: the song file name is empty" : std::string();
        case OPT_EXPORT:
        case OPT_IMPORT:
            if (o.action != Action::Editor) return "only one of --export, --import and --play at a time";
            o.action = c == OPT_EXPORT ? Action::Export : Action::Import;
            o.file = optarg;
            if (o.file.empty()) return std::string(c == OPT_EXPORT ? "--export" : "--import") + ": the file name is empty";
            return {};
        case OPT_MEASURE:
            if (!parse_number(optarg, 1, 3840, o.measure_ms))
                return "--measure " + printable(optarg) + ": not a length of 1 to 3840 ms";
            o.measure_given = true;
            return {};
        case OPT_RATE:
            if (!parse_number(optarg, MIN_SAMPLE_RATE, MAX_SAMPLE_RATE, o.sample_rate))
                return "--rate " + printable(optarg) + ": not a sample rate of 8000 to 192000 Hz";
            given.rate = true;
            return {};
        case OPT_TUNE:
            if (!parse_number(optarg, 1, 999999999, o.tune))
                return "--tune " + printable(optarg) + ": not a tune number (X:) of 1 or more";
            given.tune = true;
            return {};
        case OPT_VOICE:
            o.voice = optarg;
            if (o.voice.empty()) return "--voice: the voice name is empty";
            if (o.voice.find_first_of(" \t]") != std::string::npos)
                return "--voice " + printable(optarg) + ": not a voice name (V:) of one word";
            return {};
        case OPT_TEMPO:
            if (!parse_number(optarg, MIN_TEMPO_BPM, MAX_TEMPO_BPM, o.tempo_bpm))
                return "--tempo " + printable(optarg) + ": not a tempo of 20 to 400 quarters a minute";
            return {};
        case OPT_METER:
            if (!parse_meter(optarg, o.meter_numerator, o.meter_denominator))
                return "--meter " + printable(optarg) +
                       ": not a time signature N/D (N 1 to 32, D 2, 4, 8 or 16, at most 16 quarters)";
            return {};
        // getopt_long returns ':' for a missing argument, instead of '?', because the option
        // string begins with a colon.
        case ':': return shown + ": needs an argument";
        default:
            // An unknown letter is named from optopt, because it may stand inside a group such as
            // -hq, where the word is not the option alone. For an unknown long option optopt is 0,
            // and the word as typed is shown.
            if (optopt != 0 && optopt < 256) return "unknown option '-" + printable(std::string(1, char(optopt))) + "'";
            return "unknown option '" + shown + "'";
    }
}

// Options that do not go together; what is wrong, or nothing.
std::string check_combination(const Options& o, const Given& given) {
    if ((o.action == Action::Editor || o.action == Action::Play) && (o.measure_given || given.rate))
        return std::string(o.measure_given ? "--measure" : "--rate") + " needs --export or --import";
    if (o.action == Action::Import && given.rate) return "--rate is for --export";
    // '-' has no extension to judge by, but it is WAV on standard output, so a rate fits it.
    if (o.action == Action::Export && given.rate && o.file != "-" && !audio_format_for(o.file))
        return "--rate is for audio exports (.wav .flac .ogg), not " + printable(o.file);
    // Zero means not given: parse_number accepts neither a tempo nor a numerator of 0. With both
    // given, the message names --tempo.
    if ((o.tempo_bpm != 0 || o.meter_numerator != 0) && !(o.action == Action::Export && notation_for(o.file)))
        return std::string(o.tempo_bpm != 0 ? "--tempo" : "--meter") +
               " is for exports as MIDI, MusicXML or ABC (.mid .musicxml .mxl .abc)";
    if (given.tune && !(o.action == Action::Import && has_extension(o.file, ".abc")))
        return "--tune is for --import of an .abc file";
    if (!o.voice.empty() && !(o.action == Action::Import && has_extension(o.file, ".abc")))
        return "--voice is for --import of an .abc file";
    return {};
}

}  // namespace

Options parse_command_line(int argc, char** argv) {
    Options o;
    Given given;
    // The reset matters because main() parses the arguments to choose between editor and command
    // line, and cli_main then parses the same argv again.
    optind = 0;  // a fresh scan, GNU style (options and arguments in any order)
    opterr = 0;  // our own one-line messages
    for (int c; (c = getopt_long(argc, argv, ":hV", long_options, nullptr)) != -1;) {
        // The word just read (for a long option, the option itself).
        const char* word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        // The first mistake ends the scan, so --help next to an unknown option gives the usage
        // error, whichever comes first.
        std::string error = take_option(c, word, o, given);
        if (!error.empty()) return usage_error(std::move(error));
    }
    // Answered before the leftover words and the combinations are checked, so --help still works
    // beside options that do not go together. With both given, help wins over version.
    if (given.help || given.version) {
        o.action = given.help ? Action::Help : Action::Version;
        return o;
    }
    // getopt_long has moved the words that are not options to the end of argv, from optind on. In
    // "--export a.wav one.txt two.txt", one.txt becomes the song and two.txt is refused below.
    if (optind < argc) {
        // The editor takes one song; --play names its own.
        if (o.action == Action::Play) return usage_error("unexpected argument '" + printable(argv[optind]) + "'");
        o.song = argv[optind++];
        if (o.song.empty()) return usage_error("the song file name is empty");
    }
    if (optind < argc) return usage_error("unexpected argument '" + printable(argv[optind]) + "'");
    // Has to wait until the scan is over: whether --rate or --tune fits depends on an action and
    // file that may be typed after it.
    std::string error = check_combination(o, given);
    if (!error.empty()) return usage_error(std::move(error));
    return o;
}

std::string usage_text(const char* program) {
    std::string p = program;
    // "Usage: " and "  or:  " are both 7 characters wide, and a space follows the name, hence 8
    // more than its length: 15 blanks for "zimbela".
    std::string more(p.size() + 8, ' ');  // a usage line's continuation, under its options
    // The ranges in this text are written out by hand, as in the messages of take_option; a
    // changed limit has to be changed in both.
    return "Usage: " + p + " [SONG]\n"
           "  or:  " + p + " --export FILE [SONG] [--measure MS] [--rate HZ]\n" +
           more + "[--tempo BPM] [--meter N/D]\n"
           "  or:  " + p + " --import FILE.mid|FILE.abc [SONG] [--measure MS] [--tune N]\n" +
           more + "[--voice ID]\n"
           "  or:  " + p + " --play SONG\n"
           "Edit and play a beep melody: the editor on the song file SONG, by default\n"
           "" + SONG_FILE_NAME + " in the current directory.\n"
           "\n"
           "  --export FILE [SONG]  render SONG (default " + SONG_FILE_NAME + ") to FILE as it plays\n"
           "                        (key 2), without a terminal or sound device; the format\n"
           "                        follows FILE's extension: .wav .flac .ogg audio, .mid a\n"
           "                        Standard MIDI File, .musicxml (.mxl compressed) sheet\n"
           "                        music, .abc an ABC tune; '-' is WAV on standard output\n"
           "  --import FILE.mid|FILE.abc [SONG]\n"
           "                        make SONG (default " + SONG_FILE_NAME + ") the melody of a MIDI\n"
           "                        file or ABC tune, the old file kept as backup (*.BAK)\n"
           "  --play SONG           play SONG on the speaker as key 2 plays it, without the\n"
           "                        editor; Ctrl-C stops it\n"
           "  --measure MS          measure length, 1 to 3840 ms (default 1920, or an ABC\n"
           "                        tune's bar): the time signature of an export, and the\n"
           "                        lines of an imported song\n"
           "  --tune N              the tune X:N of an ABC file (default the first)\n"
           "  --voice ID            the voice V:ID of an ABC tune (default the first that\n"
           "                        holds pitched notes)\n"
           "  --rate HZ             audio sample rate, 8000 to 192000 (default 48000)\n"
           "  --tempo BPM           quarter notes a minute of a .mid .musicxml .mxl .abc\n"
           "                        export, 20 to 400 (default: found from the song's\n"
           "                        lengths)\n"
           "  --meter N/D           its time signature, such as 3/4 or 6/8 (default: found\n"
           "                        from the tempo, the measure and the rhythm)\n"
           "  -h, --help            show this help and exit\n"
           "  -V, --version         show the version and exit\n"
           "\n"
           "Exit status: 0 on success, 1 when a file cannot be read or written, 2 for a\n"
           "usage error.\n";
}

std::string version_text(const char* program) { return std::string(program) + " " + ZIMBELA_VERSION + "\n"; }
