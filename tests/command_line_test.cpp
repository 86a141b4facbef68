#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_helpers.h"
#include "shell/command_line.h"

namespace velq {
namespace {

// What the parser made of a command line: its options, and its problem (empty when valid).
struct ParseResult {
    Options options;
    std::string error;
};

ParseResult parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "velq13");
    ParseResult result;
    const bool valid = parseCommandLine(static_cast<int>(args.size()), args.data(), result.options, result.error);
    EXPECT_EQ(valid, result.error.empty()) << "a refused line says why, an accepted one says nothing";
    return result;
}

TEST(CommandLineTest, AcceptsTheDocumentedForms)
{
    const ParseResult none = parse({});
    ASSERT_EQ(none.error, "");
    EXPECT_EQ(none.options.display, DisplayMode::terminal);
    EXPECT_FALSE(none.options.previewPath);

    const ParseResult preview = parse({"a.gml", "--mute"});
    ASSERT_EQ(preview.error, "");
    EXPECT_EQ(*preview.options.previewPath, "a.gml");
    EXPECT_TRUE(preview.options.mute);
    // After "--" everything is the drawing, even a name that looks like an option.
    const ParseResult ended = parse({"--mute", "--", "--window"});
    ASSERT_EQ(ended.error, "");
    EXPECT_EQ(*ended.options.previewPath, "--window");
    EXPECT_EQ(ended.options.display, DisplayMode::terminal);
    EXPECT_EQ(*parse({"-"}).options.previewPath, "-");

    const ParseResult module = parse({"--module", "song.xm", "--capture", "d"});
    ASSERT_EQ(module.error, "");
    EXPECT_EQ(module.options.modulePath, "song.xm");
    EXPECT_FALSE(module.options.timeline);
    EXPECT_EQ(parse({"--timeline", "--module", "song.xm"}).options.modulePath, "song.xm");

    const ParseResult capture = parse({"--capture", "out", "--fps", "25", "--seconds", "2.5", "--png", "--canvas"});
    ASSERT_EQ(capture.error, "");
    EXPECT_EQ(capture.options.display, DisplayMode::capture);
    EXPECT_EQ(capture.options.captureDir, "out");
    EXPECT_EQ(capture.options.fps, 25);
    EXPECT_DOUBLE_EQ(*capture.options.seconds, 2.5);
    EXPECT_TRUE(capture.options.png && capture.options.canvasDump);

    const ParseResult start = parse({"--capture", "out", "--cast", "--web", "--start", "1:02.5"});
    ASSERT_EQ(start.error, "");
    EXPECT_TRUE(start.options.cast && start.options.web);
    EXPECT_EQ(start.options.startMs, 62500);
    EXPECT_EQ(parse({"--start", "90", "--window"}).options.startMs, 90000);

    // The module is optional: a following option is not taken for it.
    const ParseResult timeline = parse({"--timeline", "song.xm"});
    ASSERT_EQ(timeline.error, "");
    EXPECT_TRUE(timeline.options.timeline);
    EXPECT_EQ(timeline.options.modulePath, "song.xm");
    const ParseResult ownModule = parse({"--timeline", "--mute"});
    ASSERT_EQ(ownModule.error, "");
    EXPECT_EQ(ownModule.options.modulePath, "");
    EXPECT_TRUE(ownModule.options.mute);

    EXPECT_EQ(parse({"--window"}).options.display, DisplayMode::window);
    EXPECT_EQ(parse({"--data", "/opt/show"}).options.dataDir, "/opt/show");
    EXPECT_EQ(parse({}).options.dataDir, "") << "empty: the default search";

    // --fps caps the live frame rate (60 unless given) and sets the captured one (50 unless given).
    const std::pair<std::vector<const char*>, int> rates[] = {
        {{}, 60}, {{"--fps", "30"}, 30}, {{"--window", "--fps", "120"}, 120}, {{"--capture", "d"}, 50},
    };
    for (const auto& [args, rate] : rates) {
        const ParseResult parsed = parse(args);
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.options.fps, rate) << (args.empty() ? "" : args.back());
    }
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"-h"}).options.help);
    EXPECT_TRUE(parse({"--version"}).options.version);
    EXPECT_TRUE(parse({"-V"}).options.version);
}

// Every option that takes a value takes it attached with '=' too, to the same effect.
TEST(CommandLineTest, ValuesMayBeAttachedWithEquals)
{
    const std::vector<std::vector<const char*>> lines[] = {
        {{"--capture", "out", "--fps", "30", "--seconds", "2.5", "--start", "1:02"}, {"--capture=out", "--fps=30", "--seconds=2.5", "--start=1:02"}},
        {{"--data", "dir", "--module", "a=b.xm"}, {"--data=dir", "--module=a=b.xm"}},
        {{"--timeline", "song.xm"}, {"--timeline=song.xm"}},
    };
    for (const auto& forms : lines) {
        const ParseResult apart = parse(forms[0]), attached = parse(forms[1]);
        ASSERT_EQ(apart.error, "") << forms[1][0];
        ASSERT_EQ(attached.error, "") << forms[1][0];
        EXPECT_EQ(attached.options.captureDir, apart.options.captureDir);
        EXPECT_EQ(attached.options.fps, apart.options.fps);
        EXPECT_EQ(attached.options.seconds, apart.options.seconds);
        EXPECT_EQ(attached.options.startMs, apart.options.startMs);
        EXPECT_EQ(attached.options.dataDir, apart.options.dataDir);
        EXPECT_EQ(attached.options.modulePath, apart.options.modulePath);
        EXPECT_EQ(attached.options.timeline, apart.options.timeline);
        EXPECT_EQ(attached.options.display, apart.options.display);
    }
}

TEST(CommandLineTest, RejectsWhatCannotWork)
{
    const std::pair<std::vector<const char*>, const char*> cases[] = {
        {{"--bogus"}, "unknown option --bogus (see --help)"},
        {{"--capture"}, "--capture needs a directory"},
        {{"--capture", ""}, "--capture needs a directory"},
        {{"--capture", "d", "--fps", "0"}, "--fps needs a whole number from 1 to 1000"},
        {{"--capture", "d", "--fps", "12x"}, "--fps needs a whole number from 1 to 1000"},
        {{"--capture", "d", "--seconds", "-1"}, "--seconds needs a positive number"},
        {{"--capture", "d", "--seconds", "inf"}, "--seconds needs a positive number"},
        {{"--capture", "d", "--seconds"}, "--seconds needs a positive number"},
        {{"--window", "--capture", "d"}, "--window and --capture cannot be used together"},
        {{"--png"}, "--seconds, --png and --canvas need --capture DIR"},
        {{"--fps", "1001"}, "--fps needs a whole number from 1 to 1000"},
        {{"--data"}, "--data needs a directory"},
        {{"--data", ""}, "--data needs a directory"},
        {{"--cast"}, "--cast needs --capture DIR"},
        {{"--web", "--window"}, "--web needs --capture DIR"},
        {{"--start"}, "--start needs a time: seconds, m:ss or m:ss.mmm"},
        {{"--start", "1:5"}, "--start needs a time: seconds, m:ss or m:ss.mmm"},
        {{"--timeline", "--capture", "d"}, "--timeline only prints; it takes no display options"},
        {{"--timeline", "--start", "5"}, "--timeline only prints; it takes no display options"},
        // One drawing at most, and a module is not read as one.
        {{"a.gml", "b.gml"}, "one drawing at most: a.gml and b.gml were given"},
        {{"--", "a.gml", "b.gml"}, "one drawing at most: a.gml and b.gml were given"},
        {{"song.XM"}, "song.XM is a module, not a drawing: play it with --module song.XM"},
        {{"--module"}, "--module needs a module file"},
        {{"--module="}, "--module needs a module file"},
        {{"--timeline="}, "--timeline= needs a module"},
        // Options are whole words: no value for a switch, no unknown short ones.
        {{"--mute=yes"}, "--mute takes no value"},
        {{"-x"}, "unknown option -x (see --help)"},
        {{"--fps=30x"}, "--fps needs a whole number from 1 to 1000"},
        {{"-help"}, "unknown option -help (see --help)"},
        // Numbers are decimals: no spaces, sign or hex (a length of seconds may have an exponent).
        {{"--fps", " 30"}, "--fps needs a whole number from 1 to 1000"},
        {{"--fps", "+30"}, "--fps needs a whole number from 1 to 1000"},
        {{"--fps", "0x1e"}, "--fps needs a whole number from 1 to 1000"},
        {{"--capture", "d", "--seconds", " 2"}, "--seconds needs a positive number"},
        {{"--capture", "d", "--seconds", "0x10"}, "--seconds needs a positive number"},
        {{"--capture", "d", "--seconds", "+2"}, "--seconds needs a positive number"},
        {{"--capture", "d", "--seconds", "2 "}, "--seconds needs a positive number"},
        {{"--capture", "d", "--seconds", "nan"}, "--seconds needs a positive number"},
        {{"--capture", "d", "--seconds", "0"}, "--seconds needs a positive number"},
        // A capture that would hold no frame at all.
        {{"--capture", "d", "--seconds", "0.0004"}, "--seconds is shorter than a frame (20 ms at 50 frames a second): the capture would hold none"},
        {{"--capture", "d", "--seconds", "1e-9"}, "--seconds is shorter than a frame (20 ms at 50 frames a second): the capture would hold none"},
        {{"--capture", "d", "--fps", "300", "--start", "0.007", "--seconds", "0.003"},
         "--seconds is shorter than a frame (3 ms at 300 frames a second): the capture would hold none"},
    };
    for (const auto& [args, error] : cases) EXPECT_EQ(parse(args).error, error);
}

// The shortest limits that still hold a frame are taken: one millisecond from the show's start,
// and from a --start that falls between frames, up to the first frame after it.
TEST(CommandLineTest, ShortCapturesHoldingAFrameAreTaken)
{
    const std::vector<const char*> cases[] = {
        {"--capture", "d", "--seconds", "0.001"},
        {"--capture", "d", "--seconds", "2e-3"},
        {"--capture", "d", "--fps", "300", "--start", "0.007", "--seconds", "0.004"},
        {"--capture", "d", "--start", "0.020", "--seconds", ".001"},
    };
    for (const auto& args : cases) EXPECT_EQ(parse(args).error, "") << args.back();
}

// Every option the program takes is in --help, the manual page and the README.
TEST(CommandLineTest, EveryOptionIsDocumented)
{
    const std::string usage = usageText();
    const std::string manual = readFile(VELQ_SOURCE_DIR "/doc/velq13.1");
    const std::string readme = readFile(VELQ_SOURCE_DIR "/README.md");
    ASSERT_FALSE(manual.empty());
    for (const char* option : {"--window", "--capture", "--fps", "--seconds", "--png", "--canvas", "--cast", "--web", "--start", "--timeline", "--mute", "--data", "--module", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
        std::string roff(option);
        roff.replace(0, 2, "\\-\\-");
        EXPECT_NE(manual.find(roff), std::string::npos) << option;
        EXPECT_NE(readme.find(option), std::string::npos) << option;
    }
    // Every option also parses: the list above is the program's.
    for (const char* option : {"--window", "--mute", "--help", "--version"}) EXPECT_EQ(parse({option}).error, "") << option;
}

} // namespace
} // namespace velq
