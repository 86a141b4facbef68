#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "io/files.h"
#include "process_helpers.h"

namespace velq {
namespace {

namespace fs = std::filesystem;

TEST(ReadWholeFile, ReadsEveryByte)
{
    TempDir dir("velq-files-");
    // Longer than one read block, with every byte value, zero included.
    std::vector<char> written(200000);
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<char>(i * 7 + i / 256);
    const std::string path = (dir.path() / "whole.bin").string();
    std::ofstream(path, std::ios::binary).write(written.data(), static_cast<std::streamsize>(written.size()));
    std::ofstream(dir.path() / "empty.bin");

    std::vector<char> bytes{'x'};
    std::string problem;
    ASSERT_TRUE(readWholeFile(path.c_str(), bytes, problem)) << problem;
    EXPECT_EQ(bytes, written);
    EXPECT_TRUE(readWholeFile((dir.path() / "empty.bin").c_str(), bytes, problem)) << problem;
    EXPECT_TRUE(bytes.empty()) << "an empty file is read, not refused";
    EXPECT_EQ(problem, "");
}

TEST(ReadWholeFile, FailuresSayWhyAndLeaveNothing)
{
    TempDir dir("velq-files-");
    const std::string locked = (dir.path() / "locked.bin").string();
    std::ofstream(locked) << "secret";
    ::chmod(locked.c_str(), 0);
    const struct {
        std::string path;
        const char* reason;
        bool skip;
    } cases[] = {
        {(dir.path() / "missing.bin").string(), "No such file or directory", false},
        // A folder opens, then fails its first read: not an empty file.
        {dir.path().string(), "Is a directory", false},
        // The superuser reads it anyway.
        {locked, "Permission denied", ::geteuid() == 0},
    };
    for (const auto& test : cases) {
        if (test.skip) continue;
        std::vector<char> bytes{'x'};
        std::string problem;
        EXPECT_FALSE(readWholeFile(test.path.c_str(), bytes, problem)) << test.path;
        EXPECT_EQ(problem, test.reason) << test.path;
        EXPECT_TRUE(bytes.empty()) << test.path;
    }
}

TEST(File, WriteFailuresShowAtTheLatestOnClose)
{
    TempDir dir("velq-files-");
    std::string problem;
    File file;
    ASSERT_TRUE(file.open((dir.path() / "out.bin").c_str(), "wb", problem)) << problem;
    ASSERT_TRUE(file.write("abc", 3, problem));
    ASSERT_TRUE(file.close(problem)) << problem;
    EXPECT_FALSE(file);
    EXPECT_TRUE(file.close(problem)) << "closing twice does no harm";
    EXPECT_EQ(fs::file_size(dir.path() / "out.bin"), 3u);
    EXPECT_FALSE(file.open((dir.path() / "no" / "such" / "folder").c_str(), "wb", problem));
    EXPECT_EQ(problem, "No such file or directory");

    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // A small write only fills the buffer; the full device refuses it when the stream is
    // flushed, and close must say so.
    ASSERT_TRUE(file.open("/dev/full", "wb", problem)) << problem;
    EXPECT_TRUE(file.write("abc", 3, problem));
    EXPECT_FALSE(file.close(problem));
    EXPECT_EQ(problem, "No space left on device");

}

TEST(ReportLoadProblem, OneLineNamingTheFileAndTheReason)
{
    const struct {
        const char* path;
        std::string message;
        const char* line;
    } cases[] = {
        {"data2/a.tga", "cannot open TGA picture: No such file or directory",
         "data2/a.tga: cannot open TGA picture: No such file or directory\n"},
        // The show's own wording keeps every byte, with the path where it marks it.
        {"data2/text.gml", "ERROR!!! %s NOT FOUND!!", "ERROR!!! data2/text.gml NOT FOUND!!\n"},
        {"p_1x1.raw", "EEEEEEEEEEEK!!!     file not found!! %s", "EEEEEEEEEEEK!!!     file not found!! p_1x1.raw\n"},
        {"", "NO GRAPH TO LOAD INTO!", "NO GRAPH TO LOAD INTO!\n"},
        // Only the first mark is the path; a reason is never read as a format.
        {"f.gml", "%s: bad %s %d", "f.gml: bad %s %d\n"},
        {"f.gml", "bad %d", "f.gml: bad %d\n"},
        // A reason that carries a line break still gives one line.
        {"f.tga", "first\nsecond\r\n", "f.tga: first second  \n"},
        {"odd\nname.tga", "why", "odd name.tga: why\n"},
    };
    for (const auto& test : cases) {
        testing::internal::CaptureStderr();
        reportLoadProblem(test.path, test.message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), test.line);
    }
}

// A log keeps the lines written while it lives, for a console that hid them to repeat; a
// nested one takes them until it goes.
TEST(LoadProblemLog, KeepsTheLinesWrittenWhileItLives)
{
    testing::internal::CaptureStderr();
    reportLoadProblem("before.tga", "not kept");
    {
        const LoadProblemLog outer;
        reportLoadProblem("a.tga", "cannot open TGA picture: gone");
        {
            const LoadProblemLog inner;
            reportLoadProblem("b.gml", "ERROR!!! %s NOT FOUND!!");
            EXPECT_EQ(inner.lines(), (std::vector<std::string>{"ERROR!!! b.gml NOT FOUND!!\n"}));
        }
        reportLoadProblem("c.xm", "module has no Zxx effect");
        EXPECT_EQ(outer.lines(), (std::vector<std::string>{"a.tga: cannot open TGA picture: gone\n", "c.xm: module has no Zxx effect\n"}));
    }
    reportLoadProblem("after.tga", "not kept");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "before.tga: not kept\na.tga: cannot open TGA picture: gone\nERROR!!! b.gml NOT FOUND!!\n"
              "c.xm: module has no Zxx effect\nafter.tga: not kept\n")
        << "standard error gets every line as before";
}

} // namespace
} // namespace velq
