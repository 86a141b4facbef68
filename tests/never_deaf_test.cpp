// Esc and Ctrl-C end the program at every moment of start-up, on a real pty: at the key wait
// after a missing drawing (where any other key goes on) and during the drawing preview (where
// other keys are ignored). Nothing more is loaded or drawn, and the terminal is given back.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process_helpers.h"

namespace velq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char leaveAlternateScreen[] = "\x1b[?1049l";
constexpr char frameStart[] = "\x1b[?2026h";

// velq13 on an 80x50 pty of its own, started in a given folder; everything it writes is kept.
class PtyProgram {
public:
    PtyProgram(const fs::path& folder, std::initializer_list<const char*> arguments)
    {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 50;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) != 0) ::_exit(126);
            ::setenv("TERM", "xterm-256color", 1);
            std::vector<const char*> argv{VELQ_BINARY_DIR "/velq13"};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            argv.push_back(nullptr);
            ::execv(argv[0], const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
    }
    ~PtyProgram()
    {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    bool started() const { return pid_ > 0 && master_ >= 0; }
    const std::string& output() const { return output_; }
    void type(const char* bytes) { [[maybe_unused]] auto n = ::write(master_, bytes, std::strlen(bytes)); }
    void signal(int number) { ::kill(pid_, number); }

    // Reads until the output holds text (from `from` on) or the time is up.
    bool waitFor(const std::string& text, Clock::duration limit, std::size_t from = 0)
    {
        const auto end = Clock::now() + limit;
        while (output_.find(text, from) == std::string::npos) {
            if (Clock::now() >= end) return false;
            readSome(20ms);
        }
        return true;
    }

    // Reads until the program ends or the time is up; the exit status, or -1 when it is still
    // running (or ended by a signal).
    int waitForExit(Clock::duration limit)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            readSome(20ms);
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                while (readSome(0ms)) {}
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }

    // Keeps reading for a while; whether the program is still running then.
    bool stillRunningAfter(Clock::duration time)
    {
        const auto end = Clock::now() + time;
        while (Clock::now() < end) readSome(20ms);
        return ::waitpid(pid_, nullptr, WNOHANG) == 0;
    }

private:
    bool readSome(std::chrono::milliseconds wait)
    {
        pollfd in{master_, POLLIN, 0};
        if (::poll(&in, 1, static_cast<int>(wait.count())) <= 0) return false;
        char buffer[65536];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string output_;
};

// A scratch folder whose data2/ holds the generated data set but for the files named.
void linkDataSet(const fs::path& folder, bool drawings, bool rest)
{
    fs::create_directory(folder / "data2");
    for (const auto& entry : fs::directory_iterator(fs::path(VELQ_BINARY_DIR) / "data2")) {
        const bool drawing = entry.path().extension() == ".gml";
        if (drawing ? drawings : rest) fs::create_symlink(entry.path(), folder / "data2" / entry.path().filename());
    }
}

// How each way of ending the program is done, and the statuses it may end with (an interrupt
// ends with the shell's 130 where it is told apart from Esc).
struct Ending {
    const char* name;
    const char* bytes; // typed, or nothing for a signal
    int signal;
    int status, otherStatus;
};
constexpr Ending endings[] = {
    {"Esc", "\x1b", 0, 0, 0},
    {"Ctrl-C", "\x03", 0, 0, 130},
    {"SIGINT", nullptr, SIGINT, 0, 130},
};

void end(PtyProgram& program, const Ending& ending)
{
    if (ending.bytes) program.type(ending.bytes);
    else program.signal(ending.signal);
}

void expectEnded(PtyProgram& program, const Ending& ending, Clock::duration limit)
{
    const int status = program.waitForExit(limit);
    EXPECT_TRUE(status == ending.status || status == ending.otherStatus)
        << ending.name << " did not end the program in time with its status (" << status << ")";
    const std::string& out = program.output();
    EXPECT_NE(out.rfind(leaveAlternateScreen), std::string::npos) << ending.name << ": the terminal was not given back";
}

// Pictures and music present, every drawing missing: the program waits for a key after each
// missing drawing. An ordinary key goes on to the next, an ending key ends it there.
TEST(NeverDeafTest, KeyWaitAfterAMissingDrawingGoesOnOrEnds)
{
    for (const Ending& ending : endings) {
        TempDir dir("velq-never-deaf-");
        linkDataSet(dir.path(), false, true);
        PtyProgram program(dir.path(), {"--mute"});
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.waitFor("text.gml", 10s)) << ending.name << ": no report of the first drawing";
        EXPECT_TRUE(program.stillRunningAfter(200ms)) << "the program did not wait for a key";
        EXPECT_EQ(program.output().find("mode.gml"), std::string::npos) << "the program did not wait for a key";
        program.type("a");
        ASSERT_TRUE(program.waitFor("mode.gml", 5s)) << "an ordinary key did not go on";
        const std::size_t mark = program.output().size();
        end(program, ending);
        expectEnded(program, ending, 2s);
        const std::string after = program.output().substr(mark);
        EXPECT_EQ(after.find("demo.gml"), std::string::npos) << ending.name << ": loading went on";
        EXPECT_EQ(program.output().find(frameStart), std::string::npos) << ending.name << ": a frame of the show was drawn";
    }
}

// During the 16-second preview an ordinary key changes nothing, and an ending key ends the
// program within a frame or so, before any asset is loaded (the data folder is empty, so
// loading would report every file).
TEST(NeverDeafTest, ThePreviewEndsOnEscAndCtrlCAndIgnoresOtherKeys)
{
    for (const Ending& ending : endings) {
        TempDir dir("velq-never-deaf-");
        fs::create_directory(dir.path() / "data2");
        fs::copy_file(fs::path(VELQ_BINARY_DIR) / "data2" / "demo.gml", dir.path() / "drawing.gml");
        PtyProgram program(dir.path(), {"--mute", "drawing.gml"});
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.waitFor(frameStart, 10s)) << "the preview drew nothing";
        program.type("a");
        EXPECT_TRUE(program.stillRunningAfter(300ms)) << "an ordinary key ended the preview";
        const auto start = Clock::now();
        end(program, ending);
        expectEnded(program, ending, 2s);
        EXPECT_LT(Clock::now() - start, 1s) << ending.name << " took too long";
        EXPECT_EQ(program.output().find(".tga"), std::string::npos) << ending.name << ": assets were loaded";
    }
}

// A preview drawing that cannot be read: the key wait after its report ends the program on Esc,
// with neither the preview nor the loading after it.
TEST(NeverDeafTest, EscAtTheKeyWaitAfterAMissingPreviewDrawingEndsBeforeThePreview)
{
    TempDir dir("velq-never-deaf-");
    fs::create_directory(dir.path() / "data2");
    PtyProgram program(dir.path(), {"--mute", "no-such-drawing.gml"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitFor("no-such-drawing.gml", 10s));
    EXPECT_TRUE(program.stillRunningAfter(200ms)) << "the program did not wait for a key";
    program.type("\x1b");
    expectEnded(program, endings[0], 2s);
    EXPECT_EQ(program.output().find(frameStart), std::string::npos) << "the preview was drawn";
    EXPECT_EQ(program.output().find(".tga"), std::string::npos) << "assets were loaded";
}

// The key wait after a missing drawing keeps its message on screen: when the terminal is taken
// back after a stop (no shell here, so the stop passes at once) or resized, the screen is
// cleared, and the message is written again.
TEST(NeverDeafTest, KeyWaitWritesItsMessageAgainAfterAStopOrAResize)
{
    TempDir dir("velq-never-deaf-");
    fs::create_directory(dir.path() / "data2");
    PtyProgram program(dir.path(), {"--mute", "no-such-drawing.gml"});
    ASSERT_TRUE(program.started());
    const std::string message = "ERROR!!! no-such-drawing.gml NOT FOUND!!";
    ASSERT_TRUE(program.waitFor(message, 10s));
    for (const int signal : {SIGTSTP, SIGWINCH}) {
        const std::size_t mark = program.output().size();
        program.signal(signal);
        EXPECT_TRUE(program.waitFor(message, 2s, mark)) << "not written again after signal " << signal;
    }
    program.type("\x1b");
    expectEnded(program, endings[0], 2s);
}

// A drawing that is a named pipe or a device is named with its kind and passed over at once:
// the open is never left waiting for a writer, nor the read for an end, and only a drawing that
// is really missing waits for a key.
TEST(NeverDeafTest, DrawingsThatAreNoFilesArePassedOver)
{
    TempDir dir("velq-never-deaf-");
    linkDataSet(dir.path(), false, true);
    ASSERT_EQ(::mkfifo((dir.path() / "data2" / "text.gml").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path() / "data2" / "mode.gml");
    PtyProgram program(dir.path(), {"--mute"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitFor("data2/text.gml: cannot read drawing: a named pipe, not a regular file", 10s))
        << program.output();
    ASSERT_TRUE(program.waitFor("data2/mode.gml: cannot read drawing: a character device, not a regular file", 5s));
    ASSERT_TRUE(program.waitFor("ERROR!!! data2/demo.gml NOT FOUND!!", 5s)) << "no key was asked for before it";
    EXPECT_TRUE(program.stillRunningAfter(200ms)) << "the program did not wait for a key";
    program.type("\x1b");
    expectEnded(program, endings[0], 2s);
}

} // namespace
} // namespace velq
