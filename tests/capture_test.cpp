// Runs the real program headless (--capture) on modules written here and checks its files.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "decoded_picture.h"
#include "display/capture.h"
#include "display/glyph_renderer.h"
#include "display/png_frame_writer.h"
#include "process_helpers.h"
#include "xm_fixture.h"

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

// --module plays another module: its commands drive the show and its sound is the capture's,
// exactly as if it were the data folder's; --timeline reads it too. One that cannot be opened
// is named with the reason before anything starts.
TEST_F(CaptureTest, AnotherModuleDrivesTheShow)
{
    writeModule(showModule());
    ASSERT_EQ(capture("own", ""), 0) << readFile(dir_ / "stderr.txt");
    xm::saveXm(dir_ / "mine.xm", showModule());
    // The data folder's module now has no command at all.
    xm::Module silent = showModule();
    silent.patterns[0] = xm::Pattern(16, 2);
    silent.patterns[0].note(0, 0, 49);
    writeModule(silent);
    ASSERT_EQ(capture("other", "--module mine.xm"), 0) << readFile(dir_ / "stderr.txt");
    for (const char* name : {"cells.bin", "frames.tsv", "audio.wav"})
        EXPECT_TRUE(readFile(dir_ / "own" / name) == readFile(dir_ / "other" / name)) << name;
    ASSERT_EQ(capture("attached", "--module=mine.xm --start 0.36"), 0) << readFile(dir_ / "stderr.txt");
    EXPECT_NE(readFile(dir_ / "attached" / "frames.tsv").find("\t91"), std::string::npos) << "the module's commands from --start";

    const std::string run = "cd '" + dir_.string() + "' && '" VELQ_BINARY_DIR "/velq13' ";
    EXPECT_EQ(commandOutput(run + "--timeline --module mine.xm"), commandOutput(run + "--timeline mine.xm"));
    EXPECT_NE(commandOutput(run + "--timeline --module mine.xm").find("Z91  letterbox grows"), std::string::npos);
    EXPECT_EQ(commandOutput(run + "--capture out --module missing.xm 2>&1; echo status=$?"),
              "velq13: cannot read missing.xm: No such file or directory\nstatus=1\n");
}

TEST_F(CaptureTest, TimeLimits)
{
    struct Case {
        bool module;
        const char* options;
        std::size_t frames;
    };
    // Without 0xFF: the module once through (16 rows, 1.92 s) plus a second; without a module
    // that loads (an empty file) ten seconds; --seconds S caps either.
    const Case cases[] = {
        {true, "", 146}, {true, "--seconds 0.5", 25}, {true, "--seconds 1.01 --fps 10", 11}, {false, "--fps 20", 200},
    };
    xm::Module m = showModule();
    m.patterns[0].z(10, 1, 0x90);
    for (const Case& c : cases) {
        fs::remove(dir_ / "data2" / "velq4.xm");
        if (c.module) writeModule(m);
        else std::ofstream(dir_ / "data2" / "velq4.xm").flush();
        fs::remove_all(dir_ / "out");
        ASSERT_EQ(capture("out", c.options), 0) << c.options;
        EXPECT_EQ(tsvLines(dir_ / "out" / "frames.tsv").size(), c.frames + 1) << c.options;
        EXPECT_EQ(fs::file_size(dir_ / "out" / "cells.bin"), c.frames * 8000) << c.options;
    }
}

// Every PNG frame is the picture of the frame's cells, and its bytes are the encoder's for
// those cells whatever the worker's timing (two runs, and the encoder called directly).
TEST_F(CaptureTest, PngFramesArePicturesOfTheCapturedCells)
{
    writeModule(showModule());
    ASSERT_EQ(capture("a", "--png --seconds 0.5"), 0);
    ASSERT_EQ(capture("b", "--png --seconds 0.5"), 0);
    const std::string cellBytes = readFile(dir_ / "a" / "cells.bin");
    const std::size_t frames = cellBytes.size() / (2 * consoleCells);
    ASSERT_EQ(frames, 25u);
    CellsPngEncoder encoder;
    auto image = std::make_unique<CellImage>();
    for (std::size_t f = 0; f < frames; ++f) {
        CellBuffer cells{};
        for (int i = 0; i < consoleCells; ++i) {
            cells[i].character = static_cast<std::uint8_t>(cellBytes[(f * consoleCells + i) * 2]);
            cells[i].attributes = static_cast<std::uint8_t>(cellBytes[(f * consoleCells + i) * 2 + 1]);
        }
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06zu.png", f);
        const std::string png = readFile(dir_ / "a" / name);
        std::string problem;
        const auto expected = encoder.encode(cells, problem);
        ASSERT_FALSE(expected.empty()) << problem;
        EXPECT_TRUE(png == std::string(expected.begin(), expected.end())) << name;
        EXPECT_TRUE(png == readFile(dir_ / "b" / name)) << name;
        const DecodedPicture picture = decodePicture(dir_ / "a" / name, 3);
        ASSERT_TRUE(picture) << picture.error;
        renderCells(cells, *image);
        ASSERT_EQ(picture.pixels.size(), image->size());
        EXPECT_TRUE(std::equal(image->begin(), image->end(), picture.pixels.begin())) << name;
    }
    char after[32];
    std::snprintf(after, sizeof after, "frame_%06zu.png", frames);
    EXPECT_FALSE(fs::exists(dir_ / "a" / after));
}

// A folder that cannot take the files: the problem is kept, and a full queue of frames that
// will never be written does not hold the caller up.
TEST(PngFrameWriterTest, ProblemIsKeptAndTheQueueDoesNotStall)
{
    TempDir scratch("velq-pngwriter-");
    PngFrameWriter writer((scratch.path() / "missing").string());
    const CellBuffer cells = glyphChartCells();
    for (int k = 0; k < 20; ++k) writer.push(k, cells);
    writer.drain();
    EXPECT_NE(writer.problem().find("cannot write"), std::string::npos) << writer.problem();
    EXPECT_NE(writer.problem().find("frame_000000.png"), std::string::npos) << writer.problem();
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
    // A data folder without its module (another show file keeps it the folder in use).
    fs::rename(dir_ / "data2" / "velq4.xm", dir_ / "data2" / "text.gml");
    const int status = capture("out", "--start 1");
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(readFile(dir_ / "stderr.txt").find("--start needs the module"), std::string::npos);
}

TEST_F(CaptureTest, UnwritableFolderIsReported)
{
    std::ofstream(dir_ / "file") << "x";
    EXPECT_NE(capture("file/out", ""), 0);
    EXPECT_NE(readFile(dir_ / "stderr.txt").find("velq13: "), std::string::npos);
    // With the system's reason, whatever stood in the way.
    EXPECT_EQ(readFile(dir_ / "stderr.txt"), "velq13: cannot create the capture folder file/out: Not a directory\n");
    EXPECT_NE(capture("file", ""), 0);
    EXPECT_EQ(readFile(dir_ / "stderr.txt"), "velq13: cannot create the capture folder file: Not a directory\n");

    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const int status = runWithoutPrivileges([&] {
        std::string problem;
        return !CaptureFiles::open({(dir_ / "denied").string()}, problem) &&
               problem == "cannot create the capture folder " + (dir_ / "denied").string() + ": Permission denied";
    });
    if (status == 77) GTEST_SKIP() << "no user without privileges to try as";
    EXPECT_EQ(status, 0);
}

std::size_t countFiles(const fs::path& dir, const std::string& prefix)
{
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) n += entry.path().filename().string().starts_with(prefix);
    return n;
}

// A reader of standard error that goes away (2>&1 | head) no longer kills the capture with
// SIGPIPE halfway through a frame: the progress line stops, the files are finished whole and
// the status says so.
TEST_F(CaptureTest, LostStandardErrorDoesNotEndTheCapture)
{
    xm::Module m = showModule();
    m.patterns[0].z(10, 1, 0x90); // no end command: the capture runs to --seconds
    writeModule(m);
    const std::string command = "cd '" + dir_.string() + "' && '" VELQ_BINARY_DIR
                                "/velq13' --capture out --png --seconds 40 2>&1 >/dev/null | head -c 20 >/dev/null;"
                                " echo \\${PIPESTATUS[0]}";
    const std::string status = commandOutput("bash -c \"" + command + "\"");
    EXPECT_EQ(status, "0\n");
    const std::size_t frames = 40 * 50;
    EXPECT_EQ(fs::file_size(dir_ / "out" / "cells.bin"), frames * 8000);
    EXPECT_EQ(tsvLines(dir_ / "out" / "frames.tsv").size(), frames + 1);
    EXPECT_EQ(le32(readFile(dir_ / "out" / "audio.wav"), 40), frames * 882 * 4);
    EXPECT_EQ(countFiles(dir_ / "out", "frame_"), frames);
}

// A capture into a used folder removes what an earlier capture wrote there, and only that.
TEST_F(CaptureTest, UsedFolderHoldsOnlyTheNewCapture)
{
    writeModule(showModule());
    ASSERT_EQ(capture("out", "--png --canvas"), 0);
    const std::size_t first = countFiles(dir_ / "out", "frame_");
    ASSERT_GT(first, 20u);
    std::ofstream(dir_ / "out" / "notes.txt") << "mine";
    std::ofstream(dir_ / "out" / "show.cast") << "earlier";
    fs::create_directory(dir_ / "out" / "frames");
    ASSERT_EQ(capture("out", "--png --seconds 0.2"), 0);
    EXPECT_EQ(countFiles(dir_ / "out", "frame_"), 10u) << "PNGs of the earlier, longer capture were left";
    EXPECT_EQ(tsvLines(dir_ / "out" / "frames.tsv").size(), 11u);
    EXPECT_FALSE(fs::exists(dir_ / "out" / "canvas.bin"));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "show.cast"));
    EXPECT_EQ(readFile(dir_ / "out" / "notes.txt"), "mine");
    EXPECT_TRUE(fs::is_directory(dir_ / "out" / "frames"));
}

// SIGINT or SIGTERM stop a capture with whole files for the frames it finished, a line that
// says so and a status that makes `velq13 --capture out && ffmpeg ...` stop.
TEST_F(CaptureTest, InterruptedCaptureKeepsWholeFramesAndFails)
{
    xm::Module m = showModule();
    m.patterns[0].z(10, 1, 0x90); // no end command
    writeModule(m);
    for (const auto& [signal, status] : {std::pair{"INT", "130"}, std::pair{"TERM", "143"}}) {
        for (const char* file : {"status.txt", "pid.txt", "stderr.txt"}) fs::remove(dir_ / file);
        fs::remove_all(dir_ / "out");
        const std::string command = "cd '" + dir_.string() + "' && ('" VELQ_BINARY_DIR
                                    "/velq13' --capture out --seconds 600 --png >stdout.txt 2>stderr.txt & echo $! > pid.txt;"
                                    " wait $!; echo $? > status.txt) &";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const auto start = std::chrono::steady_clock::now();
        // cells.bin reaches the disc a buffer at a time: once it holds 20 frames, more are done.
        auto cellBytes = [&] {
            std::error_code none;
            const auto size = fs::file_size(dir_ / "out" / "cells.bin", none);
            return none ? 0 : size;
        };
        while ((readFile(dir_ / "pid.txt").empty() || cellBytes() < 20 * 8000) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::system(("kill -" + std::string(signal) + " $(cat '" + (dir_ / "pid.txt").string() + "')").c_str());
        while (readFile(dir_ / "status.txt").empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(40))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(readFile(dir_ / "status.txt"), std::string(status) + "\n") << signal;

        const std::string errors = readFile(dir_ / "stderr.txt");
        const std::string said = "velq13: capture interrupted at frame ";
        const std::size_t at = errors.find(said);
        ASSERT_NE(at, std::string::npos) << errors;
        const std::size_t frames = std::stoul(errors.substr(at + said.size()));
        EXPECT_NE(errors.find("; the files hold the frames before it\n", at), std::string::npos) << errors;
        EXPECT_GE(frames, 19u);
        EXPECT_EQ(tsvLines(dir_ / "out" / "frames.tsv").size(), frames + 1) << signal;
        EXPECT_EQ(fs::file_size(dir_ / "out" / "cells.bin"), frames * 8000) << signal;
        EXPECT_EQ(fs::file_size(dir_ / "out" / "audio.wav"), 44 + frames * 882 * 4) << signal;
        EXPECT_EQ(le32(readFile(dir_ / "out" / "audio.wav"), 40), frames * 882 * 4) << signal;
        EXPECT_EQ(countFiles(dir_ / "out", "frame_"), frames) << signal;
        // A longer capture without a signal begins with the same frames and the same sound,
        // the sound beneath the last frame kept included.
        const std::string seconds = std::to_string((frames + 25) * 20) + "e-3"; // 50 frames a second
        ASSERT_EQ(capture("whole", "--seconds " + seconds), 0);
        const auto prefix = [&](const char* file, std::size_t from, std::size_t size) {
            return readFile(dir_ / "whole" / file).substr(from, size) == readFile(dir_ / "out" / file).substr(from);
        };
        EXPECT_TRUE(prefix("cells.bin", 0, frames * 8000)) << signal;
        EXPECT_TRUE(prefix("audio.wav", 44, frames * 882 * 4)) << signal;
    }
}

// A module that cannot be played is named with the player's reason, and so is one without
// any Zxx; the capture goes on without them.
TEST_F(CaptureTest, ModulesThatCannotDriveTheShowAreNamed)
{
    std::vector<std::uint8_t> whole;
    {
        writeModule(showModule());
        const std::string bytes = readFile(dir_ / "data2" / "velq4.xm");
        whole.assign(bytes.begin(), bytes.end());
    }
    xm::Module silent = showModule();
    silent.patterns[0] = xm::Pattern(16, 2);
    silent.patterns[0].note(0, 0, 49);
    const std::string cannot = "data2/velq4.xm: cannot play module: ";
    const std::string without = " (the show runs without music, scenes or sync)\n";
    const struct {
        const char* what;
        std::string bytes; // empty with module: the silent module
        bool module;
        std::string message;
    } cases[] = {
        {"empty", "", false, cannot},
        {"garbage", "this is not a module, only words", false, cannot},
        {"cut short", std::string(whole.begin(), whole.begin() + 70), false, cannot},
        {"no Zxx", "", true, "data2/velq4.xm: module has no Zxx effect: no sync command will come\n"},
    };
    for (const auto& test : cases) {
        if (test.module) writeModule(silent);
        else std::ofstream(dir_ / "data2" / "velq4.xm", std::ios::binary) << test.bytes;
        ASSERT_EQ(capture("out", "--seconds 0.2"), 0) << test.what;
        const std::string errors = readFile(dir_ / "stderr.txt");
        const std::size_t at = errors.find(test.message);
        ASSERT_NE(at, std::string::npos) << test.what << ": " << errors;
        if (!test.module) {
            const std::size_t end = errors.find('\n', at);
            EXPECT_GT(end - at, test.message.size() + without.size() - 1) << "the player's reason is given";
            EXPECT_EQ(errors.substr(end + 1 - without.size(), without.size()), without) << test.what;
        }
    }
}

// The drawing preview comes first in a capture: 16 seconds of frames on the same clock over
// silence, then the show, numbered on.
TEST_F(CaptureTest, DrawingPreviewIsCapturedFirst)
{
    writeModule(showModule());
    ASSERT_EQ(capture("out", "--seconds 0.5 '" VELQ_FIXTURES_DIR "/gml/TemptAtoZ.gml'"), 0) << readFile(dir_ / "stderr.txt");
    const auto lines = tsvLines(dir_ / "out" / "frames.tsv");
    ASSERT_EQ(lines.size(), 1 + 800 + 25u);
    for (std::size_t k = 0; k < 800; ++k) {
        ASSERT_EQ(lines[k + 1][0], std::to_string(k));
        ASSERT_EQ(lines[k + 1][1], std::to_string(k * 20));
        ASSERT_EQ(lines[k + 1][2], "");
    }
    EXPECT_EQ(lines[801][0], "800");
    EXPECT_EQ(lines[801][1], "0") << "the show's times start again with it";
    EXPECT_EQ(lines[801][2], "01");
    const std::string cells = readFile(dir_ / "out" / "cells.bin");
    ASSERT_EQ(cells.size(), 825u * 8000);
    EXPECT_NE(cells.substr(0, 8000), cells.substr(799 * 8000, 8000)) << "the drawing is drawn during the preview";
    const std::string wav = readFile(dir_ / "out" / "audio.wav");
    ASSERT_EQ(wav.size(), 44 + 825u * 882 * 4);
    EXPECT_EQ(wav.find_first_not_of('\0', 44), 44 + 800u * 882 * 4) << "silent through the preview, then the music";

    // A missing drawing is named as in a live run; its empty preview still comes first.
    ASSERT_EQ(capture("out", "--seconds 0.1 nope.gml"), 0);
    EXPECT_NE(readFile(dir_ / "stderr.txt").find("ERROR!!! nope.gml NOT FOUND!!\n"), std::string::npos);
    EXPECT_EQ(tsvLines(dir_ / "out" / "frames.tsv").size(), 1 + 800 + 5u);
}

// Without data2 in the working folder the program uses the data set built beside it; a folder
// named with --data that holds no show file stops it before anything else, in one line.
TEST_F(CaptureTest, DataFolderIsFoundOrNamed)
{
    fs::remove_all(dir_ / "data2");
    ASSERT_EQ(capture("out", "--seconds 0.2"), 0);
    std::string errors = readFile(dir_ / "stderr.txt");
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "only the progress line: " << errors;

    fs::create_directory(dir_ / "empty");
    const std::string result = commandOutput("cd '" + dir_.string() + "' && '" VELQ_BINARY_DIR
                                             "/velq13' --data empty 2>&1 </dev/null; echo status=$?");
    EXPECT_EQ(result, "velq13: no show data in empty (looked for velq4.xm and the pictures and drawings); name the "
                      "folder that holds them with --data DIR\nstatus=1\n");

    fs::create_directory(dir_ / "mine");
    fs::create_directory(dir_ / "data2");
    writeModule(showModule());
    fs::rename(dir_ / "data2" / "velq4.xm", dir_ / "mine" / "velq4.xm");
    ASSERT_EQ(capture("out", "--data mine --seconds 0.2"), 0);
    errors = readFile(dir_ / "stderr.txt");
    EXPECT_NE(errors.find("cannot open TGA picture"), std::string::npos);
    EXPECT_NE(errors.find("ERROR!!! mine/text.gml NOT FOUND!!"), std::string::npos) << errors;
    EXPECT_EQ(tsvLines(dir_ / "out" / "frames.tsv")[1][2], "01") << "the module in mine/ was played";
}

// Installed with cmake --install, the program finds its data set from anywhere.
TEST_F(CaptureTest, InstalledProgramRunsFromAnywhere)
{
    if (std::system("command -v cmake >/dev/null") != 0) GTEST_SKIP() << "cmake is not installed";
    const fs::path prefix = dir_ / "prefix";
    ASSERT_EQ(std::system(("cmake --install '" VELQ_BINARY_DIR "' --prefix '" + prefix.string() + "' >/dev/null").c_str()), 0);
    for (const char* file : {"bin/velq13", "share/velq13/data2/velq4.xm", "share/velq13/data2/text.gml",
                             "share/doc/velq13/README.md", "share/man/man1/velq13.1"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    const std::string command = "cd / && '" + prefix.string() + "/bin/velq13' --capture '" + (dir_ / "out").string() +
                                "' --seconds 0.2 2>'" + (dir_ / "stderr.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string errors = readFile(dir_ / "stderr.txt");
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "only the progress line: " << errors;
    EXPECT_EQ(tsvLines(dir_ / "out" / "frames.tsv").size(), 11u);
}

} // namespace
} // namespace velq
