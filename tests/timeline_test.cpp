// --timeline on modules written here: every Zxx in play order with its meaning, the length and
// the end command.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>
#include <string>
#include <tuple>

#include "music/module_timeline.h"
#include "process_helpers.h"
#include "shell/timeline.h"
#include "xm_fixture.h"

namespace velq {
namespace {

struct Printed {
    int status = 0;
    std::string out, err;
};

Printed timelineOf(const std::string& path)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose), err(std::tmpfile(), std::fclose);
    Printed printed;
    printed.status = printTimeline(path, out.get(), err.get());
    auto text = [](std::FILE* file) {
        std::string s;
        std::rewind(file);
        for (int c; (c = std::fgetc(file)) != EOF;) s += static_cast<char>(c);
        return s;
    };
    printed.out = text(out.get());
    printed.err = text(err.get());
    return printed;
}

// Two patterns of 16 rows of 120 ms; the end command in the second, one command after it.
xm::Module twoPatterns(bool withEnd)
{
    xm::Module m;
    xm::Pattern first(16, 2), second(16, 2);
    first.z(0, 1, 0x01).z(2, 1, 0x40).z(4, 0, 0x93).z(4, 1, 0x91).z(8, 1, 0x62);
    if (withEnd) second.z(0, 1, 0xFF);
    second.z(4, 1, 0x20);
    m.patterns = {first, second};
    m.orders = {0, 1};
    return m;
}

TEST(TimelineTest, CommandsInPlayOrderWithTheirMeaning)
{
    const TempDir dir("velq-timeline-");
    xm::saveXm(dir.file("end.xm"), twoPatterns(true));
    const Printed withEnd = timelineOf(dir.file("end.xm"));
    EXPECT_EQ(withEnd.status, 0);
    EXPECT_EQ(withEnd.err, "");
    EXPECT_EQ(withEnd.out, "0:00.000  p00 r00  Z01  scene: colour bars\n"
                           "0:00.240  p00 r02  Z40  ignored by the show\n"
                           "0:00.480  p00 r04  Z93  ignored by the show\n"
                           "0:00.480  p00 r04  Z91  letterbox grows\n"
                           "0:00.960  p00 r08  Z62  drawing 1 (mode)\n"
                           "0:01.920  p01 r00  ZFF  end of the show\n"
                           "0:02.400  p01 r04  Z20  first overlay off (after the end command: never reached)\n"
                           "7 sync commands; the song lasts 0:03.840 once through\n"
                           "end command ZFF at 0:01.920 (p01 r00): the show ends with the frame that takes it\n");

    // Pattern numbers are the patterns played, not the order positions.
    xm::Module reordered = twoPatterns(false);
    reordered.orders = {1, 0};
    xm::saveXm(dir.file("reordered.xm"), reordered);
    const Printed noEnd = timelineOf(dir.file("reordered.xm"));
    EXPECT_EQ(noEnd.status, 0);
    EXPECT_EQ(noEnd.out, "0:00.480  p01 r04  Z20  first overlay off\n"
                         "0:01.920  p00 r00  Z01  scene: colour bars\n"
                         "0:02.160  p00 r02  Z40  ignored by the show\n"
                         "0:02.400  p00 r04  Z93  ignored by the show\n"
                         "0:02.400  p00 r04  Z91  letterbox grows\n"
                         "0:02.880  p00 r08  Z62  drawing 1 (mode)\n"
                         "6 sync commands; the song lasts 0:03.840 once through\n"
                         "no end command (ZFF): the live show plays the module round and round; a capture stops "
                         "one second after its end\n");
}

TEST(TimelineTest, AFileThatDoesNotLoadIsOneLine)
{
    const TempDir dir("velq-timeline-");
    std::FILE* file = std::fopen(dir.file("text.xm").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("not a module at all\n", file);
    std::fclose(file);
    for (const std::string& path : {dir.file("missing.xm"), dir.file("text.xm")}) {
        const Printed printed = timelineOf(path);
        EXPECT_EQ(printed.status, 1);
        EXPECT_EQ(printed.out, "");
        EXPECT_EQ(printed.err.find("velq13: " + path + ": "), 0u) << printed.err;
        EXPECT_EQ(std::count(printed.err.begin(), printed.err.end(), '\n'), 1) << printed.err;
    }
}

// A module is judged by the rows it plays, not by what its patterns hold: commands in a
// pattern no order plays never come.
TEST(JudgeModule, NamesAModuleWhoseShowWillNotEnd)
{
    const TempDir dir("velq-timeline-");
    const std::string note = "the show will not end by itself; Esc ends it";
    xm::Module unplayedEnd = twoPatterns(true);
    unplayedEnd.orders = {0};
    xm::Module unplayedOnly = twoPatterns(true);
    unplayedOnly.patterns.push_back(xm::Pattern(16, 2));
    unplayedOnly.orders = {2};
    xm::Module none = twoPatterns(false);
    none.patterns = {xm::Pattern(16, 2)};
    none.orders = {0};
    const struct {
        const char* what;
        xm::Module module;
        std::vector<std::string> lines;
    } cases[] = {
        {"whole", twoPatterns(true), {}},
        {"end command in a pattern never played", unplayedEnd,
         {"module plays 5 sync command(s) and never reaches an end command (ZFF): " + note}},
        {"every command in patterns never played", unplayedOnly,
         {"module plays no Zxx effect (those it holds are in patterns never played): no sync command will come; " +
          note}},
        // Said by the caller in its own words.
        {"no Zxx anywhere", none, {}},
    };
    for (const auto& test : cases) {
        xm::saveXm(dir.file("m.xm"), test.module);
        ModuleTimeline timeline;
        std::string problem;
        ASSERT_TRUE(readModuleTimeline(dir.file("m.xm").c_str(), timeline, problem)) << problem;
        EXPECT_EQ(judgeModule(timeline, note), test.lines) << test.what;
    }
}

// The show's own module cut short still loads and plays a part of its commands: named, though
// the player says nothing of the cut.
TEST(JudgeModule, TheShowsModuleCutShort)
{
    const TempDir dir("velq-timeline-");
    const std::string whole = readFile(VELQ_BINARY_DIR "/data2/velq4.xm");
    ASSERT_GT(whole.size(), 2000u);
    std::ofstream(dir.file("cut.xm"), std::ios::binary) << whole.substr(0, 2000);
    ModuleTimeline timeline;
    std::string problem;
    ASSERT_TRUE(readModuleTimeline(dir.file("cut.xm").c_str(), timeline, problem)) << problem;
    const std::vector<std::string> lines = judgeModule(timeline, "NOTE");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "module plays " + std::to_string(timeline.commands.size()) +
                            " sync command(s) and never reaches an end command (ZFF): NOTE");
    EXPECT_LT(timeline.commands.size(), 175u);
}

// Rows whose length the walk must not guess wrong: speeds of 1 and 31 ticks, tempos whose tick
// is no whole number of frames, pattern delays (two on one row, the larger first), a pattern
// loop, and a one-row pattern jumping to itself; a command on every row.
xm::Module oddTimings()
{
    xm::Pattern first(12, 3), self(1, 3);
    for (int row = 0; row < 12; ++row) first.z(row, 2, row);
    first.effect(1, 0, xm::effectSpeed, 1)
        .effect(2, 0, xm::effectSpeed, 0x7F)
        .effect(3, 0, xm::effectSpeed, 31)
        .effect(4, 0, xm::effectSpeed, 3)
        .effect(4, 1, xm::effectSpeed, 0xFF)
        .effect(5, 0, xm::effectExtended, 0xEF)
        .effect(5, 1, xm::effectExtended, 0xE2)
        .effect(6, 0, xm::effectSpeed, 0x21)
        .effect(7, 0, xm::effectExtended, 0x60)
        .effect(8, 0, xm::effectExtended, 0xE1)
        .effect(9, 0, xm::effectExtended, 0x62)
        .effect(10, 0, xm::effectSpeed, 2);
    self.z(0, 2, 0x80).effect(0, 0, xm::effectJump, 2);
    xm::Module m;
    m.channels = 3;
    m.patterns = {first, self};
    m.orders = {0, 1, 1};
    return m;
}

void expectSameCommands(const ModuleTimeline& cheap, const ModuleTimeline& full, const std::string& what)
{
    ASSERT_EQ(cheap.commands.size(), full.commands.size()) << what;
    ASSERT_GT(full.commands.size(), 0u) << what;
    for (std::size_t i = 0; i < full.commands.size(); ++i) {
        const TimedCommand& a = cheap.commands[i];
        const TimedCommand& b = full.commands[i];
        EXPECT_EQ(std::tie(a.value, a.position.frame, a.position.timeMs, a.position.order, a.position.row),
                  std::tie(b.value, b.position.frame, b.position.timeMs, b.position.order, b.position.row))
            << what << ", command " << i;
    }
}

// The walk mixes cheaply, every channel muted, and reads in long pieces where no row can
// start: its rows must start on the very frames where the show's playing, at full quality,
// starts them. The show's module has tempo changes, jumps and commands on most rows.
TEST(TimelineTest, TheCheapWalkFindsTheRowsOfTheFullPlaying)
{
    const TempDir dir("velq-timeline-");
    xm::saveXm(dir.file("two.xm"), twoPatterns(true));
    xm::saveXm(dir.file("odd.xm"), oddTimings());
    for (const std::string& path :
         {dir.file("odd.xm"), std::string(VELQ_BINARY_DIR "/data2/velq4.xm"), dir.file("two.xm")}) {
        ModuleTimeline cheap, full;
        std::string problem;
        ASSERT_TRUE(readModuleTimeline(path.c_str(), cheap, problem)) << problem;
        auto song = Song::load(path.c_str(), problem);
        ASSERT_TRUE(song) << problem;
        ASSERT_TRUE(walkModuleTimeline(*song, full));
        expectSameCommands(cheap, full, path);
    }
}

// The same from where a start time puts the song (a muted live show with --start).
TEST(TimelineTest, TheCheapWalkFindsTheRowsOfTheFullPlayingAfterASeek)
{
    const std::string path = VELQ_BINARY_DIR "/data2/velq4.xm";
    for (const double seconds : {0.05, 37.3, 61.0, 149.9}) {
        std::string problem;
        auto cheapSong = Song::load(path.c_str(), problem);
        auto fullSong = Song::load(path.c_str(), problem);
        ASSERT_TRUE(cheapSong && fullSong) << problem;
        cheapSong->setDraftQuality();
        const double at = cheapSong->seek(seconds);
        ASSERT_EQ(fullSong->seek(seconds), at);
        const auto untilMs = static_cast<std::int64_t>(at * 1000) + 20'000;
        ModuleTimeline cheap, full;
        ASSERT_TRUE(walkModuleTimeline(*cheapSong, cheap, untilMs));
        ASSERT_TRUE(walkModuleTimeline(*fullSong, full, untilMs));
        expectSameCommands(cheap, full, "from " + std::to_string(seconds) + " s");
    }
}

// The player's warnings are data: named, harmless, and a few of them at the most.
TEST(JudgeModule, ThePlayersWarningsAreNamedHarmless)
{
    ModuleTimeline timeline;
    timeline.warnings = {"sample 3 truncated", "title \x1b]2;owned\x07", "c", "d", "e"};
    EXPECT_EQ(judgeModule(timeline, "NOTE"),
              (std::vector<std::string>{"the player warns about the module: \"sample 3 truncated\"",
                                        "the player warns about the module: \"title \\x1b]2;owned\\x07\"",
                                        "the player warns about the module: \"c\"",
                                        "the player warns about the module 2 more time(s)"}));
}

// A module path that is no file is refused at once: --timeline /dev/zero once grew for ever.
TEST(TimelineTest, NoModuleFileIsRefusedAtOnce)
{
    const Printed printed = timelineOf("/dev/zero");
    EXPECT_EQ(printed.status, 1);
    EXPECT_EQ(printed.err, "velq13: /dev/zero: a character device, not a regular file\n");
}

} // namespace
} // namespace velq
