// Runs the real program headless (--capture) on modules written here and checks its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "xm_fixture.h"
#include "process_helpers.h"

namespace velq {
namespace {

namespace fs = std::filesystem;

std::uint32_t le32(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint8_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

std::vector<std::vector<std::string>> tsvLines(const fs::path& path)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        lines.push_back(fields);
    }
    return lines;
}

class CaptureTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir_ / "data2");
    }

    // Runs the program in the test folder; returns its exit status.
    int capture(const std::string& out, const std::string& options)
    {
        const std::string command = "cd '" + dir_.string() + "' && '" VELQ_BINARY_DIR "/velq13' --capture " + out + " " +
                                    options + " >stdout.txt 2>stderr.txt";
        return std::system(command.c_str());
    }
    void writeModule(const xm::Module& module) { xm::saveXm(dir_ / "data2" / "velq4.xm", module); }

    TempDir scratch_{"velq-capture-"};
    fs::path dir_ = scratch_.path();
};

// Speed 6 at tempo 125: rows of 120 ms. Row 0 picks the bar scene, row 3 the letterbox and the
// side band, row 5 two commands on one row, row 10 ends the show.
xm::Module showModule()
{
    xm::Module m;
    m.withInstrument = true;
    xm::Pattern p(16, 2);
    p.note(0, 0, 49).note(4, 0, 56).note(8, 0, 61);
    p.z(0, 1, 0x01).z(3, 1, 0x91).z(4, 1, 0x81).z(5, 0, 0x4F).z(5, 1, 0x21).z(7, 1, 0x11).z(10, 1, 0xFF);
    m.patterns.push_back(p);
    m.orders = {0};
    return m;
}

TEST_F(CaptureTest, EventsLandOnTheFramesTheRowsPredict)
{
    writeModule(showModule());
    struct Row {
        int row;
        const char* events;
    };
    const Row rows[] = {{0, "01"}, {3, "91"}, {4, "81"}, {5, "4F,21"}, {7, "11"}, {10, "FF"}};
    for (const int fps : {50, 30, 7}) {
        const std::string out = "out" + std::to_string(fps);
        ASSERT_EQ(capture(out, "--fps " + std::to_string(fps)), 0) << readFile(dir_ / "stderr.txt");
        const auto lines = tsvLines(dir_ / out / "frames.tsv");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], (std::vector<std::string>{"frame", "t_ms", "events"}));
        // A row's sync shows in the first frame whose time is at or after the row's start.
        auto frameOf = [fps](int ms) {
            int k = 0;
            while (k * 1000 / fps < ms) ++k;
            return k;
        };
        std::vector<std::string> expected(static_cast<std::size_t>(frameOf(1200) + 1));
        for (const Row& r : rows) {
            std::string& cell = expected[static_cast<std::size_t>(frameOf(r.row * 120))];
            cell += (cell.empty() ? "" : ",") + std::string(r.events);
        }
        // The show stops after the frame that took 0xFF.
        ASSERT_EQ(lines.size(), expected.size() + 1) << fps;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(lines[k + 1][0], std::to_string(k));
            EXPECT_EQ(lines[k + 1][1], std::to_string(k * 1000 / fps));
            EXPECT_EQ(lines[k + 1].size() > 2 ? lines[k + 1][2] : "", expected[k]) << "fps " << fps << " frame " << k;
        }
        const auto frames = static_cast<std::uintmax_t>(expected.size());
        EXPECT_EQ(fs::file_size(dir_ / out / "cells.bin"), frames * 8000);
        EXPECT_FALSE(fs::exists(dir_ / out / "canvas.bin"));

        // A canonical PCM header and exactly the captured span of sound.
        const std::string wav = readFile(dir_ / out / "audio.wav");
        const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * 44100 / fps * 4);
        ASSERT_EQ(wav.size(), 44 + dataBytes);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(wav, 4), 36 + dataBytes);
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(wav, 16), 16u);
        EXPECT_EQ(le32(wav, 20), 1u | 2u << 16);       // PCM, two channels
        EXPECT_EQ(le32(wav, 24), 44100u);
        EXPECT_EQ(le32(wav, 28), 44100u * 4);
        EXPECT_EQ(le32(wav, 32), 4u | 16u << 16);      // four bytes a frame, 16 bits
        EXPECT_EQ(wav.substr(36, 4), "data");
        EXPECT_EQ(le32(wav, 40), dataBytes);
        EXPECT_NE(wav.find_first_not_of('\0', 44), std::string::npos); // the notes are heard
    }
    // Nothing on standard output; the progress line on standard error.
    EXPECT_EQ(readFile(dir_ / "stdout.txt").find("capture"), std::string::npos);
    EXPECT_NE(readFile(dir_ / "stderr.txt").find("frames"), std::string::npos);
}

TEST_F(CaptureTest, TwoRunsGiveTheSameBytes)
{
    writeModule(showModule());
    ASSERT_EQ(capture("a", "--canvas"), 0);
    ASSERT_EQ(capture("b", "--canvas"), 0);
    for (const char* name : {"cells.bin", "frames.tsv", "audio.wav", "canvas.bin"}) {
        const std::string a = readFile(dir_ / "a" / name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == readFile(dir_ / "b" / name)) << name;
    }
    EXPECT_EQ(fs::file_size(dir_ / "a" / "canvas.bin"), fs::file_size(dir_ / "a" / "cells.bin") * 8);
}

TEST_F(CaptureTest, TimeLimits)
{
    struct Case {
        bool module;
        const char* options;
        std::size_t frames;
    };
    // Without 0xFF: the module once through (16 rows, 1.92 s) plus a second; without a module
    // ten seconds; --seconds S caps either.
    const Case cases[] = {
        {true, "", 146}, {true, "--seconds 0.5", 25}, {true, "--seconds 1.01 --fps 10", 11}, {false, "--fps 20", 200},
    };
    xm::Module m = showModule();
    m.patterns[0].z(10, 1, 0x90);
    for (const Case& c : cases) {
        fs::remove(dir_ / "data2" / "velq4.xm");
        if (c.module) writeModule(m);
        fs::remove_all(dir_ / "out");
        ASSERT_EQ(capture("out", c.options), 0) << c.options;
        EXPECT_EQ(tsvLines(dir_ / "out" / "frames.tsv").size(), c.frames + 1) << c.options;
        EXPECT_EQ(fs::file_size(dir_ / "out" / "cells.bin"), c.frames * 8000) << c.options;
    }
}

TEST_F(CaptureTest, StartGivesTheFramesOfAWholeCapture)
{
    // The side band's noise draws random numbers every frame: any frame run differently before
    // the start shows in the pixels after it.
    writeModule(showModule());
    struct Case {
        const char* start;
        int fps;
        std::size_t firstFrame; // the first at or after the start
    };
    const Case cases[] = {{"0.5", 50, 25}, {"0:00.61", 50, 31}, {"0.61", 7, 5}, {"0:01.2", 30, 36}};
    for (const Case& c : cases) {
        const std::string fps = "--canvas --fps " + std::to_string(c.fps);
        fs::remove_all(dir_ / "whole");
        fs::remove_all(dir_ / "part");
        ASSERT_EQ(capture("whole", fps), 0);
        ASSERT_EQ(capture("part", fps + " --start " + c.start), 0) << readFile(dir_ / "stderr.txt");
        const auto whole = tsvLines(dir_ / "whole" / "frames.tsv");
        const auto part = tsvLines(dir_ / "part" / "frames.tsv");
        ASSERT_GT(whole.size(), c.firstFrame + 1) << c.start;
        EXPECT_EQ(part[0], whole[0]);
        EXPECT_EQ(std::vector(part.begin() + 1, part.end()),
                  std::vector(whole.begin() + 1 + static_cast<std::ptrdiff_t>(c.firstFrame), whole.end()))
            << c.start << " at " << c.fps << " fps";
        for (const auto& [name, frameBytes] : {std::pair{"cells.bin", 8000u}, std::pair{"canvas.bin", 64000u}}) {
            const std::string a = readFile(dir_ / "whole" / name), b = readFile(dir_ / "part" / name);
            EXPECT_TRUE(b.size() > 0 && a.substr(c.firstFrame * frameBytes) == b) << name << " from " << c.start;
        }
        // The sound from the first frame's sample on, to the same end.
        const std::string a = readFile(dir_ / "whole" / "audio.wav"), b = readFile(dir_ / "part" / "audio.wav");
        const std::size_t skipped = c.firstFrame * 44100 / static_cast<std::size_t>(c.fps) * 4;
        ASSERT_EQ(b.size(), a.size() - skipped) << c.start;
        EXPECT_EQ(le32(b, 40), b.size() - 44);
        EXPECT_TRUE(a.substr(44 + skipped) == b.substr(44)) << c.start;
    }
    // --seconds counts from the start.
    fs::remove_all(dir_ / "part");
    ASSERT_EQ(capture("part", "--start 0.2 --seconds 0.5"), 0);
    const auto part = tsvLines(dir_ / "part" / "frames.tsv");
    ASSERT_EQ(part.size(), 26u);
    EXPECT_EQ(part[1][1], "200");
    EXPECT_EQ(part.back()[1], "680");
}

TEST_F(CaptureTest, StartPastTheEndIsRefused)
{
    // The show's module lasts 1.92 s and its end command comes at 1.2 s.
    writeModule(showModule());
    const std::pair<const char*, const char*> cases[] = {
        {"1.92", "past the end of the module (0:01.920)"},
        {"9:00", "past the end of the module"},
        {"1.21", "past the end of the show: its end command comes at 0:01.200"},
    };
    for (const auto& [start, message] : cases) {
        const int status = capture("out", std::string("--start ") + start);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2) << start;
        const std::string err = readFile(dir_ / "stderr.txt");
        EXPECT_NE(err.find(message), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(fs::exists(dir_ / "out")) << "nothing is written for a start that cannot be";
    }
    fs::remove(dir_ / "data2" / "velq4.xm");
    const int status = capture("out", "--start 1");
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(readFile(dir_ / "stderr.txt").find("--start needs the module"), std::string::npos);
}

TEST_F(CaptureTest, UnwritableFolderIsReported)
{
    std::ofstream(dir_ / "file") << "x";
    EXPECT_NE(capture("file/out", ""), 0);
    EXPECT_NE(readFile(dir_ / "stderr.txt").find("velq13: "), std::string::npos);
}

} // namespace
} // namespace velq
