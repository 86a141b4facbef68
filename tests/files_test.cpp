#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// Only a regular file within its limit is read; everything else is named by what it is, at
// once: a pipe is never waited on, a device never read.
TEST(ReadDataFile, ReadsOnlyRegularFilesWithinTheLimit)
{
    TempDir dir("velq-files-");
    const std::string small = dir.file("small.bin");
    std::ofstream(small) << "0123456789";
    const std::string link = dir.file("link.bin");
    fs::create_symlink(small, link);
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir.file("socket");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const struct {
        std::string path;
        std::size_t limit;
        bool read;
        ReadFailure failure;
        std::string reason;
    } cases[] = {
        {small, 10, true, ReadFailure::none, ""},
        {link, 10, true, ReadFailure::none, ""},
        {small, 9, false, ReadFailure::other, "too large: 10 bytes, more than the 9 read of this kind of file"},
        {dir.file("missing.bin"), 10, false, ReadFailure::missing, "No such file or directory"},
        {dir.file("small.bin/below"), 10, false, ReadFailure::missing, "Not a directory"},
        {dir.path().string(), 10, false, ReadFailure::other, "Is a directory"},
        {fifo, 10, false, ReadFailure::other, "a named pipe, not a regular file"},
        {socketPath, 10, false, ReadFailure::other, "a socket, not a regular file"},
        {"/dev/zero", 10, false, ReadFailure::other, "a character device, not a regular file"},
    };
    for (const auto& test : cases) {
        std::vector<char> bytes{'x'};
        std::string problem;
        ReadFailure failure = ReadFailure::stopped;
        EXPECT_EQ(readDataFile(test.path.c_str(), test.limit, nullptr, bytes, problem, failure), test.read) << test.path;
        EXPECT_EQ(failure, test.failure) << test.path;
        EXPECT_EQ(problem, test.reason) << test.path;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), test.read ? "0123456789" : "") << test.path;
    }
    ::close(listening);
}

// A large file is read a block at a time, and the stop test is asked between blocks: a long
// read ends as soon as the program is asked to end. A file within one block is read without
// a look, so that start-up sees a key between files as before.
TEST(ReadDataFile, StopsBetweenBlocks)
{
    TempDir dir("velq-files-");
    const std::string large = dir.file("large.bin");
    std::ofstream(large) << "x";
    fs::resize_file(large, 5 << 20);
    static int asked = 0;
    const StopTest stopAtSecond = [] { return ++asked >= 2; };
    std::vector<char> bytes;
    std::string problem;
    ReadFailure failure = ReadFailure::none;
    asked = 0;
    EXPECT_FALSE(readDataFile(large.c_str(), 8 << 20, stopAtSecond, bytes, problem, failure));
    EXPECT_EQ(failure, ReadFailure::stopped);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(bytes.empty());

    std::ofstream(dir.file("small.bin")) << "abc";
    asked = 0;
    EXPECT_TRUE(readDataFile(dir.file("small.bin").c_str(), 8 << 20, stopAtSecond, bytes, problem, failure));
    EXPECT_EQ(asked, 0);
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
        {"", withPath("ERROR!!! %s NOT FOUND!!", "data2/text.gml"), "ERROR!!! data2/text.gml NOT FOUND!!\n"},
        {"", withPath("EEEEEEEEEEEK!!!     file not found!! %s", "p_1x1.raw"),
         "EEEEEEEEEEEK!!!     file not found!! p_1x1.raw\n"},
        {"", "NO GRAPH TO LOAD INTO!", "NO GRAPH TO LOAD INTO!\n"},
        // Nothing in a message is a format or a mark: a value holding one cannot move the path.
        {"f.gml", "%s: bad %s %d", "f.gml: %s: bad %s %d\n"},
        {"f.gml", "bad %d", "f.gml: bad %d\n"},
        // A reason that carries a line break still gives one line.
        {"f.tga", "first\nsecond\r\n", "f.tga: first second  \n"},
        {"odd\nname.tga", "why", "odd name.tga: why\n"},
        // Bytes a terminal would act on reach it as text, wherever they come from.
        {"t\x1b[2J.gml", "value \x1b]2;TITLE\x07\x1b[31m", "t\\x1b[2J.gml: value \\x1b]2;TITLE\\x07\\x1b[31m\n"},
    };
    for (const auto& test : cases) {
        testing::internal::CaptureStderr();
        reportLoadProblem(test.path, test.message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), test.line);
    }
}

TEST(WithPath, OnlyTheFirstMarkOfTheWordingTakesThePath)
{
    EXPECT_EQ(withPath("ERROR!!! %s NOT FOUND!!", "a%sb.gml"), "ERROR!!! a%sb.gml NOT FOUND!!");
    EXPECT_EQ(withPath("%s and %s", "p"), "p and %s");
    EXPECT_EQ(withPath("no mark", "p"), "no mark");
}

// Data from a file shown on a terminal: whatever its bytes, it comes out as printable text,
// kept as it was where it already is, and capped.
TEST(Harmless, EscapesWhatATerminalWouldActOn)
{
    const struct {
        std::string text;
        std::size_t cap;
        std::string shown;
    } cases[] = {
        {"plain 1.5e3 <x>", 80, "plain 1.5e3 <x>"},
        {"\x1b]2;TITLE\x07\x1b[31mred", 80, "\\x1b]2;TITLE\\x07\\x1b[31mred"},
        {std::string("nul\0tab\tdel\x7f", 12), 80, "nul\\x00tab\\x09del\\x7f"},
        // Printable UTF-8 stays; a stray or cut sequence, an overlong form and a C1 control
        // (the 8-bit CSI) do not.
        {"caf\xc3\xa9 \xe2\x82\xac", 80, "caf\xc3\xa9 \xe2\x82\xac"},
        {"\xc3", 80, "\\xc3"},
        {"\xc0\xaf", 80, "\\xc0\\xaf"},
        {"\xc2\x9b" "31m", 80, "\\xc2\\x9b31m"},
        {"\xed\xa0\x80", 80, "\\xed\\xa0\\x80"},
        // A right-to-left override would reorder what follows it on the line.
        {"a\xe2\x80\xae" "b", 80, "a\\xe2\\x80\\xaeb"},
        // Capped, never inside an escape or a character.
        {std::string(100, 'v'), 10, std::string(10, 'v') + "..."},
        {"abcdefgh\x1b", 10, "abcdefgh..."},
        {"abcdefgh\xc3\xa9\xc3\xa9", 10, "abcdefgh\xc3\xa9..."},
        // Already harmless text comes out the same.
        {"\\x1b[31m", 80, "\\x1b[31m"},
    };
    for (const auto& test : cases) EXPECT_EQ(harmless(test.text, test.cap), test.shown) << test.text;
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
            reportLoadProblem({}, withPath("ERROR!!! %s NOT FOUND!!", "b.gml"));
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
