// The programs' options: what each command line asks for, and the one-line
// message of each mistake, with the words typed shown safely.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace {

// Builds the argv that main would get: the program's name first and a null pointer last, which the
// count leaves out. The name goes in before any pointer is taken, because inserting moves the
// strings. They live until the return, so the Options must not point into them.
Options parse(std::vector<std::string> words) {
    words.insert(words.begin(), "zimbela");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(words.size()), argv.data());
}

// Each parse starts from fresh Options, so nothing carries over from one command line to the next.
// The song is the word that belongs to no option, or the argument of --play, and ZIMBELA.TXT when
// neither is given.
TEST(CommandLine, ActionsAndTheirFiles) {
    Options o = parse({});
    EXPECT_EQ(o.action, Action::Editor);
    EXPECT_EQ(o.song, "ZIMBELA.TXT");
    o = parse({"--export", "out.WAV", "--rate", "8000", "tune.txt"});
    EXPECT_EQ(o.action, Action::Export);
    EXPECT_EQ(o.file, "out.WAV");
    EXPECT_EQ(o.song, "tune.txt");
    EXPECT_EQ(o.sample_rate, 8000);
    o = parse({"--import", "a.abc", "--tune", "3", "--measure", "480"});
    EXPECT_EQ(o.action, Action::Import);
    EXPECT_EQ(o.tune, 3);
    EXPECT_EQ(o.measure_ms, 480);
    // Empty stands for no voice asked for, which is why an empty --voice argument is a mistake in
    // the table further down.
    EXPECT_EQ(o.voice, "");
    EXPECT_EQ(parse({"--import", "a.abc", "--voice", "Tenor"}).voice, "Tenor");
    o = parse({"--export", "jig.MXL", "--tempo", "142", "--meter", "6/8"});
    EXPECT_EQ(o.tempo_bpm, 142);
    EXPECT_EQ(o.meter_numerator, 6);
    EXPECT_EQ(o.meter_denominator, 8);
    // Exactly 16 quarters, the longest measure allowed; 17/4 below is the first one over.
    EXPECT_EQ(parse({"--export", "a.abc", "--meter", "16/4"}).meter_numerator, 16);
    EXPECT_EQ(parse({"--play", "song.txt"}).song, "song.txt");
    // Help wins over an action that follows it, instead of counting as a second action.
    EXPECT_EQ(parse({"-h", "--export", "x.mid"}).action, Action::Help);
    EXPECT_EQ(parse({"--version"}).action, Action::Version);
}

// A macro, because the table joins it to the option's text as adjacent string literals, which a
// variable could not do. The length limit is separate from the range of N: 17/4 has a valid N and
// D but makes 17 quarters, while 32/8 makes 16 and is within the rule.
#define METER_RULE "not a time signature N/D (N 1 to 32, D 2, 4, 8 or 16, at most 16 quarters)"
#define NOTATION_ONLY "is for exports as MIDI, MusicXML or ABC (.mid .musicxml .mxl .abc)"

// The rows cover three kinds of mistake: a bad value, a word out of place, and a good value with
// the wrong action or kind of file. Numbers must be used up to their last character, so 44k, 1e2
// and 6/8x fail although they begin well. The kind of file follows the extension rule, so a file
// named just .abc is not an .abc file and --tune is refused for it.
TEST(CommandLine, MistakesAreSaidInOneLine) {
    struct Case {
        std::vector<std::string> words;
        const char* error;
    } const cases[] = {
        {{"--export", "a.wav", "--import", "b.mid"}, "only one of --export, --import and --play at a time"},
        {{"--export", ""}, "--export: the file name is empty"},
        {{"--play", ""}, "--play: the song file name is empty"},
        {{"--measure", "0", "--export", "a.mid"}, "--measure 0: not a length of 1 to 3840 ms"},
        {{"--rate", "44k", "--export", "a.wav"}, "--rate 44k: not a sample rate of 8000 to 192000 Hz"},
        {{"--tune", "-1", "--import", "a.abc"}, "--tune -1: not a tune number (X:) of 1 or more"},
        {{"--export"}, "--export: needs an argument"},
        {{"-q"}, "unknown option '-q'"},
        {{"--colour"}, "unknown option '--colour'"},
        {{"a.txt", "b.txt"}, "unexpected argument 'b.txt'"},
        {{"--play", "a.txt", "b.txt"}, "unexpected argument 'b.txt'"},
        {{"--measure", "480"}, "--measure needs --export or --import"},
        {{"--import", "a.mid", "--rate", "8000"}, "--rate is for --export"},
        {{"--export", "a.mid", "--rate", "8000"}, "--rate is for audio exports (.wav .flac .ogg), not a.mid"},
        {{"--import", "a.mid", "--tune", "2"}, "--tune is for --import of an .abc file"},
        {{"--import", ".abc", "--tune", "2"}, "--tune is for --import of an .abc file"},
        {{"--import", "a.mid", "--voice", "1"}, "--voice is for --import of an .abc file"},
        {{"--voice", "1"}, "--voice is for --import of an .abc file"},
        {{"--import", "a.abc", "--voice", ""}, "--voice: the voice name is empty"},
        {{"--import", "a.abc", "--voice", "T 1"}, "--voice T 1: not a voice name (V:) of one word"},
        {{"--export", "a.mid", "--tempo", "19"}, "--tempo 19: not a tempo of 20 to 400 quarters a minute"},
        {{"--export", "a.mid", "--tempo", "401"}, "--tempo 401: not a tempo of 20 to 400 quarters a minute"},
        {{"--export", "a.mid", "--tempo", "1e2"}, "--tempo 1e2: not a tempo of 20 to 400 quarters a minute"},
        {{"--export", "a.abc", "--meter", "6/7"}, "--meter 6/7: " METER_RULE},
        {{"--export", "a.abc", "--meter", "17/4"}, "--meter 17/4: " METER_RULE},
        {{"--export", "a.abc", "--meter", "0/4"}, "--meter 0/4: " METER_RULE},
        {{"--export", "a.abc", "--meter", "6/8x"}, "--meter 6/8x: " METER_RULE},
        {{"--export", "a.abc", "--meter", "6"}, "--meter 6: " METER_RULE},
        {{"--export", "a.wav", "--tempo", "100"}, "--tempo " NOTATION_ONLY},
        {{"--import", "a.abc", "--meter", "3/4"}, "--meter " NOTATION_ONLY},
        {{"--meter", "3/4"}, "--meter " NOTATION_ONLY},
        // What was typed is shown, its control bytes and stray bytes escaped.
        {{"--measure", "\x1b[2J", "--export", "a.mid"}, "--measure \\x1B[2J: not a length of 1 to 3840 ms"},
        {{"--import", "a.abc", "--voice", "\x1b]0"}, "--voice \\x1B]0: not a voice name (V:) of one word"},
        {{"--bad\x07"}, "unknown option '--bad\\x07'"},
        {{"a.txt", "b\xff.txt"}, "unexpected argument 'b\\xFF.txt'"},
        {{"--export", "a\x1b.mid", "--rate", "8000"}, "--rate is for audio exports (.wav .flac .ogg), not a\\x1B.mid"},
    };
    // The whole message is compared, so any change of wording in the parser must be made here too.
    // The expected text is printed with a wrong action to tell which row failed.
    for (const Case& c : cases) {
        const Options o = parse(c.words);
        EXPECT_EQ(o.action, Action::UsageError) << c.error;
        EXPECT_EQ(o.error, c.error);
    }
}

}  // namespace

// Every line of the help within 79 columns, under either program's name:
// none reaches an 80-column terminal's last column, where some wrap.
TEST(CommandLine, HelpLinesFitAnEightyColumnTerminal) {
    // Both names are tried because the text is made for the name given, and zimbela98 is two
    // characters longer.
    for (const char* program : {"zimbela", "zimbela98"}) {
        std::string text = usage_text(program);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            // A last line without a newline is measured as well; a final newline adds no extra
            // empty line, since start then equals the size and the loop ends.
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            EXPECT_LE(line.size(), 79u) << program << ": " << line;
            // Counting bytes as columns holds just for ASCII, so this check supports the one
            // above. The loop variable is unsigned because a signed char above 0x7F would be
            // negative and pass.
            for (unsigned char c : line) EXPECT_LT(c, 0x80) << "a character wider than a byte: " << line;
            start = end + 1;
        }
    }
}
