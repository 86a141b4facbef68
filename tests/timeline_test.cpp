// --timeline on modules written here: every Zxx in play order with its meaning, the length and
// the end command.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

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

} // namespace
} // namespace velq
