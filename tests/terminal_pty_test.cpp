// The terminal console on a real pseudo-terminal: the program run under a pty whose reader the
// test plays (fast, slow, gone), and the console itself on a pty pair inside the test. What
// the terminal receives is checked in libvterm.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include "display/terminal.h"
#include "process_helpers.h"
#include "xm_fixture.h"

namespace velq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view frameOpen = "\x1b[?2026h";
constexpr std::string_view frameClose = "\x1b[?2026l";
constexpr std::string_view alternateOff = "\x1b[?1049l";
constexpr std::string_view alternateOn = "\x1b[?1049h";
constexpr std::string_view cursorShown = "\x1b[?25h";

std::size_t countOf(std::string_view text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The palette index a terminal uses for a console colour (blue 1, green 2, red 4, intensity 8).
int paletteIndex(unsigned consoleColour)
{
    const unsigned ansi = ((consoleColour & 4) ? 1 : 0) | (consoleColour & 2) | ((consoleColour & 1) ? 4 : 0);
    return static_cast<int>(ansi + ((consoleColour & 8) ? 8 : 0));
}

// A terminal emulator fed the program's bytes.
class Screen {
public:
    Screen(int columns, int rows) : vt_(vterm_new(rows, columns), vterm_free)
    {
        vterm_set_utf8(vt_.get(), 1);
        screen_ = vterm_obtain_screen(vt_.get());
        vterm_screen_reset(screen_, 1);
    }
    void feed(std::string_view bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }
    void resize(int columns, int rows) { vterm_set_size(vt_.get(), rows, columns); }
    VTermScreenCell cell(int row, int column) const
    {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
        return c;
    }
    // The visible picture of one cell: the glyph (a blank for none, or for a glyph drawn in its
    // background colour), the background, and the foreground where a glyph shows it.
    std::string picture(int row, int column) const
    {
        const VTermScreenCell c = cell(row, column);
        const int background = VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -1;
        const int foreground = VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : -1;
        const bool blank = c.chars[0] == 0 || c.chars[0] == ' ' || foreground == background;
        return std::string(1, blank ? ' ' : static_cast<char>(c.chars[0])) + "/" + std::to_string(background) + "/" +
               (blank ? "-" : std::to_string(foreground));
    }
    static std::string picture(const Cell& want)
    {
        const int background = paletteIndex(want.attributes >> 4);
        const int foreground = paletteIndex(want.attributes & 15);
        const bool blank = want.character == ' ' || foreground == background;
        return std::string(1, blank ? ' ' : static_cast<char>(want.character)) + "/" + std::to_string(background) + "/" +
               (blank ? "-" : std::to_string(foreground));
    }
    // Mismatches of the 80x50 picture at (left, top), the first few described.
    int differences(const CellBuffer& cells, int left, int top, std::string& report) const
    {
        int count = 0;
        for (int row = 0; row < consoleRows; ++row)
            for (int column = 0; column < consoleColumns; ++column) {
                const std::string got = picture(top + row, left + column);
                const std::string want = picture(cells[row * consoleColumns + column]);
                if (got != want && ++count <= 5)
                    report += "cell " + std::to_string(column) + "," + std::to_string(row) + " shows " + got +
                              " instead of " + want + "\n";
            }
        return count;
    }
    // Mismatches between two emulators over their whole screens.
    int differences(const Screen& other, int columns, int rows) const
    {
        int count = 0;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
                count += picture(row, column) != other.picture(row, column) ? 1 : 0;
        return count;
    }

private:
    std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
    VTermScreen* screen_ = nullptr;
};

// The bytes between two update brackets that are not part of an escape sequence: the cells.
std::size_t cellBytes(std::string_view frame)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (frame[i] != '\x1b') {
            ++n;
            continue;
        }
        if (i + 1 < frame.size() && frame[i + 1] == '[') { // CSI: up to its final byte
            i += 2;
            while (i < frame.size() && !(frame[i] >= 0x40 && frame[i] <= 0x7E)) ++i;
        } else {
            ++i;
        }
    }
    return n;
}

// The program started as a shell would start a foreground job: in a process group of its own
// that owns the pty, under a session leader that ignores SIGHUP (as a parent shell may) and
// exits with the program's status. The test reads the pty as the terminal would.
class PtyProgram {
public:
    struct Setup {
        std::vector<std::string> arguments;
        int columns = 80;
        int rows = 50;
        bool hangupBlocked = false; // the program never sees SIGHUP: only its reads and writes tell
    };

    PtyProgram(const fs::path& dir, const Setup& setup) : columns_(setup.columns), rows_(setup.rows)
    {
        int pidPipe[2];
        if (::pipe(pidPipe) != 0) throw std::runtime_error("pipe");
        winsize size{};
        size.ws_col = static_cast<unsigned short>(setup.columns);
        size.ws_row = static_cast<unsigned short>(setup.rows);
        std::vector<std::string> words{VELQ_BINARY_DIR "/velq13"};
        words.insert(words.end(), setup.arguments.begin(), setup.arguments.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const std::string stderrPath = (dir / "stderr.txt").string();
        const std::string dirPath = dir.string();

        leader_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (leader_ < 0) throw std::runtime_error("forkpty");
        if (leader_ == 0) {
            ::close(pidPipe[0]);
            const pid_t program = ::fork();
            if (program == 0) {
                ::setpgid(0, 0);
                sigset_t quiet, previous;
                sigemptyset(&quiet);
                sigaddset(&quiet, SIGTTOU);
                ::sigprocmask(SIG_BLOCK, &quiet, &previous);
                ::tcsetpgrp(STDIN_FILENO, ::getpid());
                if (setup.hangupBlocked) sigaddset(&previous, SIGHUP);
                ::sigprocmask(SIG_SETMASK, &previous, nullptr);
                const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (err < 0 || ::chdir(dirPath.c_str()) != 0) ::_exit(126);
                ::dup2(err, STDERR_FILENO);
                // The emulator reading it is one with colours and cursor addressing, whatever
                // terminal the tests run from.
                ::setenv("TERM", "xterm-256color", 1);
                ::execv(argv[0], argv.data());
                ::_exit(127);
            }
            ::signal(SIGHUP, SIG_IGN);
            [[maybe_unused]] const ssize_t written = ::write(pidPipe[1], &program, sizeof program);
            int status = 0;
            while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {}
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        ::close(pidPipe[1]);
        if (::read(pidPipe[0], &program_, sizeof program_) != sizeof program_) program_ = -1;
        ::close(pidPipe[0]);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        started_ = Clock::now();
    }

    ~PtyProgram()
    {
        if (status_ < 0) {
            if (program_ > 0) ::kill(program_, SIGKILL);
            ::kill(leader_, SIGKILL);
            int ignored = 0;
            ::waitpid(leader_, &ignored, 0);
        }
        closeTerminal();
    }
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    pid_t pid() const { return program_; }
    // Everything the program wrote so far.
    const std::string& output() const { return output_; }
    // When each frame's opening bracket arrived, in order.
    const std::vector<Clock::time_point>& frameTimes() const { return frameTimes_; }
    // The exit status, once the program has ended (-1 before).
    int status() const { return status_; }
    Clock::time_point started() const { return started_; }

    // Reads what the program writes until done() or the limit; at most bytesPerSecond when
    // given, as a slow terminal would. Returns whether done() came true.
    bool readUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, int bytesPerSecond = 0)
    {
        const auto begin = Clock::now();
        const auto end = begin + limit;
        std::size_t taken = 0;
        while (!done()) {
            if (Clock::now() >= end) return false;
            reap();
            std::size_t budget = 65536;
            if (bytesPerSecond > 0) {
                const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
                const auto allowed = static_cast<std::size_t>(elapsed * bytesPerSecond);
                budget = std::min<std::size_t>(allowed > taken ? allowed - taken : 0, 4096);
                if (budget == 0) {
                    std::this_thread::sleep_for(5ms);
                    continue;
                }
            }
            if (master_ < 0) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            pollfd in{master_, POLLIN, 0};
            if (::poll(&in, 1, 10) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(master_, buffer, budget);
            if (n > 0) {
                taken += static_cast<std::size_t>(n);
                append(std::string_view(buffer, static_cast<std::size_t>(n)));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                std::this_thread::sleep_for(10ms); // every writer gone (EIO): wait for the exit
            }
        }
        return true;
    }
    bool readFor(std::chrono::milliseconds span, int bytesPerSecond = 0)
    {
        const auto end = Clock::now() + span;
        return readUntil([&] { return Clock::now() >= end; }, span + 1s, bytesPerSecond);
    }
    // Reads until the program has ended; false when it has not within the limit.
    bool readUntilExit(std::chrono::milliseconds limit, int bytesPerSecond = 0)
    {
        return readUntil([&] { return reap(), status_ >= 0; }, limit, bytesPerSecond);
    }
    bool readUntilFrames(std::size_t frames, std::chrono::milliseconds limit)
    {
        return readUntil([&] { return frameTimes_.size() >= frames; }, limit);
    }

    void type(std::string_view keys) const { [[maybe_unused]] const ssize_t n = ::write(master_, keys.data(), keys.size()); }
    void resize(int columns, int rows)
    {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ::ioctl(master_, TIOCSWINSZ, &size);
        columns_ = columns;
        rows_ = rows;
    }
    void closeTerminal()
    {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    // The pty's settings as the program left them (the master shares the slave's).
    termios settings() const
    {
        termios t{};
        ::tcgetattr(master_, &t);
        return t;
    }
    // The program's scheduler state from /proc: 'T' while stopped.
    char state() const
    {
        const std::string stat = readFile("/proc/" + std::to_string(program_) + "/stat");
        const std::size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
    }
    // Resident memory in kB.
    long residentKb() const
    {
        const std::string status = readFile("/proc/" + std::to_string(program_) + "/status");
        const std::size_t at = status.find("VmRSS:");
        return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
    }
    // CPU time used so far, in seconds.
    double cpuSeconds() const
    {
        const std::string stat = readFile("/proc/" + std::to_string(program_) + "/stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long user = 0, system = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) user = std::stol(field);
            if (i == 15) system = std::stol(field);
        }
        return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    void reap()
    {
        if (status_ >= 0) return;
        int status = 0;
        if (::waitpid(leader_, &status, WNOHANG) == leader_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void append(std::string_view bytes)
    {
        const std::size_t from = output_.size() >= frameOpen.size() ? output_.size() - (frameOpen.size() - 1) : 0;
        output_ += bytes;
        const auto now = Clock::now();
        for (std::size_t at = output_.find(frameOpen, from); at != std::string::npos; at = output_.find(frameOpen, at + 1))
            frameTimes_.push_back(now);
    }

    int master_ = -1;
    pid_t leader_ = -1;
    pid_t program_ = -1;
    int status_ = -1;
    int columns_, rows_;
    std::string output_;
    std::vector<Clock::time_point> frameTimes_;
    Clock::time_point started_;
};

// A scratch folder whose data2/ holds the default data set, the module replaced when given.
class ShowFolder {
public:
    explicit ShowFolder(const xm::Module* module = nullptr) : scratch_("velq-pty-")
    {
        const fs::path data = scratch_.path() / "data2";
        fs::create_directories(data);
        for (const auto& entry : fs::directory_iterator(fs::path(VELQ_BINARY_DIR) / "data2"))
            if (!(module && entry.path().filename() == "velq4.xm")) fs::create_symlink(entry.path(), data / entry.path().filename());
        if (module) xm::saveXm(data / "velq4.xm", *module);
    }
    const fs::path& path() const { return scratch_.path(); }

private:
    TempDir scratch_;
};

// Every frame is whole: brackets alternate, open then close, and none is left open.
void expectWholeFrames(std::string_view output)
{
    std::size_t at = 0, frames = 0;
    for (;;) {
        const std::size_t open = output.find(frameOpen, at);
        const std::size_t close = output.find(frameClose, at);
        if (open == std::string_view::npos) {
            EXPECT_EQ(close, std::string_view::npos) << "a closing bracket without an opening one";
            break;
        }
        ASSERT_NE(close, std::string_view::npos) << "frame " << frames << " never closed";
        ASSERT_LT(open, close) << "frame " << frames << " closed before it opened";
        const std::size_t next = output.find(frameOpen, open + 1);
        ASSERT_TRUE(next == std::string_view::npos || next > close) << "frame " << frames << " torn by the next one";
        at = close + 1;
        ++frames;
    }
}

// The bytes up to where the program left the alternate screen for the last time.
std::string_view beforeLeaving(std::string_view output)
{
    const std::size_t at = output.rfind(alternateOff);
    return at == std::string_view::npos ? output : output.substr(0, at);
}

// ---- The program on a pty ------------------------------------------------------------------

TEST(TerminalPtyTest, TwentySecondsOfTheShowArePacedAndEveryFrameChangesACell)
{
    const ShowFolder folder;
    PtyProgram program(folder.path(), {{"--mute"}});
    ASSERT_TRUE(program.readUntilFrames(1, 15s)) << readFile(folder.path() / "stderr.txt");
    const auto first = program.frameTimes().front();
    const double cpuBefore = program.cpuSeconds();
    ASSERT_TRUE(program.readUntil([&] { return Clock::now() - first >= 20s; }, 25s));
    const double cpuSeconds = program.cpuSeconds() - cpuBefore;

    // At most 62 frames a second: 60 paced, with room for the frames a reader's delay moves
    // across a boundary. The times are when this reader got each frame, and a busy machine can
    // hold the reader up for several frames, so the rate is taken over 5-second windows.
    const auto& times = program.frameTimes();
    std::size_t busiest = 0;
    for (std::size_t i = 0, j = 0; i < times.size(); ++i) {
        while (times[i] - times[j] >= 5s) ++j;
        busiest = std::max(busiest, i - j + 1);
    }
    EXPECT_LE(busiest, 5 * 62u) << times.size() << " frames in 20 s";
    EXPECT_LE(times.size(), 21 * 62u);
    EXPECT_GT(times.size(), 200u) << "the show hardly drew";

    // No frame without a cell in it.
    std::size_t empty = 0, frames = 0;
    const std::string& out = program.output();
    for (std::size_t open = out.find(frameOpen); open != std::string::npos; open = out.find(frameOpen, open + 1)) {
        const std::size_t close = out.find(frameClose, open);
        if (close == std::string::npos) break;
        ++frames;
        if (cellBytes(std::string_view(out).substr(open + frameOpen.size(), close - open - frameOpen.size())) == 0) ++empty;
    }
    EXPECT_EQ(empty, 0u) << "of " << frames << " frames";
    RecordProperty("cpu_percent_of_one_core", std::to_string(cpuSeconds / 20 * 100));

    program.type("\x1b");
    ASSERT_TRUE(program.readUntilExit(5s));
    EXPECT_EQ(program.status(), 0);
}

// Speed 6 at tempo 125: rows of 120 ms. The tunnel from the start (nearly every cell changes
// in every frame); from row 30 the letterbox grows four times, to black over the whole
// picture; row 50 (6 s) ends the show.
xm::Module tunnelThenBlack()
{
    xm::Module m;
    xm::Pattern p(64, 2);
    p.z(0, 1, 0x00).z(30, 1, 0x91).z(31, 1, 0x91).z(32, 1, 0x91).z(33, 1, 0x91).z(50, 1, 0xFF);
    m.patterns.push_back(p);
    m.orders = {0};
    return m;
}

TEST(TerminalPtyTest, ASlowTerminalSkipsFramesAndKeepsTime)
{
    const xm::Module module = tunnelThenBlack();
    const ShowFolder folder(&module);
    // The same show captured: its last frame is what the terminal must show at the end.
    ASSERT_EQ(std::system(("cd '" + folder.path().string() + "' && '" VELQ_BINARY_DIR "/velq13' --capture out >/dev/null 2>&1").c_str()), 0);
    const std::string captured = readFile(folder.path() / "out" / "cells.bin");
    ASSERT_GE(captured.size(), 2u * consoleCells);
    CellBuffer last{};
    for (int i = 0; i < consoleCells; ++i) {
        const std::size_t at = captured.size() - 2u * consoleCells + 2u * static_cast<std::size_t>(i);
        last[i] = Cell{static_cast<std::uint8_t>(captured[at]), static_cast<std::uint8_t>(captured[at + 1])};
    }

    constexpr int bytesPerSecond = 20000;
    PtyProgram program(folder.path(), {{"--mute"}});
    ASSERT_TRUE(program.readUntil([&] { return !program.frameTimes().empty(); }, 15s, bytesPerSecond));
    const auto first = program.frameTimes().front();
    program.readUntil([&] { return Clock::now() - first >= 1s; }, 2s, bytesPerSecond);
    const long memoryEarly = program.residentKb();
    program.readUntil([&] { return Clock::now() - first >= 5s; }, 5s, bytesPerSecond);
    const long memoryLate = program.residentKb();
    ASSERT_TRUE(program.readUntilExit(15s, bytesPerSecond));
    const double took = std::chrono::duration<double>(Clock::now() - first).count();

    EXPECT_EQ(program.status(), 0);
    // The show ends on the end command at 6 s of show time, however slow the terminal; what
    // is left to read then is a frame and what the kernel holds.
    EXPECT_GT(took, 5.5);
    EXPECT_LT(took, 9.5);
    EXPECT_LT(memoryLate - memoryEarly, 1024) << "kB grown while the terminal lagged";
    // Far fewer frames than were drawn reached the terminal, each of them whole.
    EXPECT_LT(program.frameTimes().size(), 6u * 60 / 2);
    expectWholeFrames(program.output());

    Screen screen(80, 50);
    screen.feed(beforeLeaving(program.output()));
    std::string report;
    EXPECT_EQ(screen.differences(last, 0, 0, report), 0) << report;
}

TEST(TerminalPtyTest, ATerminalGoneForGoodEndsTheShowAtOnce)
{
    // Under a parent that ignores SIGHUP the program hears of the hang-up only from its reads
    // and writes failing.
    const ShowFolder folder;
    PtyProgram::Setup setup{{"--mute"}};
    setup.hangupBlocked = true;
    PtyProgram program(folder.path(), setup);
    ASSERT_TRUE(program.readUntilFrames(5, 15s)) << readFile(folder.path() / "stderr.txt");
    const auto closed = Clock::now();
    program.closeTerminal();
    ASSERT_TRUE(program.readUntilExit(3s)) << "still running after the terminal went";
    EXPECT_LT(Clock::now() - closed, 1s);
    EXPECT_EQ(program.status(), 129) << "a terminal gone is a hang-up";
}

TEST(TerminalPtyTest, ExitStatusFollowsHowTheShowEnded)
{
    const ShowFolder folder;
    struct Case {
        const char* name;
        std::function<void(PtyProgram&)> end;
        int status;
    };
    const Case cases[] = {
        {"Esc", [](PtyProgram& p) { p.type("\x1b"); }, 0},
        {"Ctrl-C typed", [](PtyProgram& p) { p.type("\x03"); }, 130},
        {"SIGINT", [](PtyProgram& p) { ::kill(p.pid(), SIGINT); }, 130},
        {"SIGTERM", [](PtyProgram& p) { ::kill(p.pid(), SIGTERM); }, 143},
        {"SIGHUP", [](PtyProgram& p) { ::kill(p.pid(), SIGHUP); }, 129},
    };
    for (const Case& c : cases) {
        PtyProgram program(folder.path(), {{"--mute"}});
        ASSERT_TRUE(program.readUntilFrames(2, 15s)) << c.name;
        const auto sent = Clock::now();
        c.end(program);
        ASSERT_TRUE(program.readUntilExit(5s)) << c.name;
        EXPECT_LT(Clock::now() - sent, 1s) << c.name;
        EXPECT_EQ(program.status(), c.status) << c.name;
        // The terminal was given back before the program ended.
        const std::string& out = program.output();
        const std::size_t left = out.rfind(alternateOff);
        ASSERT_NE(left, std::string::npos) << c.name;
        EXPECT_EQ(out.find(frameOpen, left), std::string::npos) << c.name << ": drawn after leaving";
        EXPECT_NE(out.find(cursorShown, out.rfind(frameClose)), std::string::npos) << c.name;
        EXPECT_TRUE(program.settings().c_lflag & ECHO) << c.name;
    }
}

TEST(TerminalPtyTest, StopGivesTheTerminalBackAndContinueTakesItAgain)
{
    const ShowFolder folder;
    PtyProgram program(folder.path(), {{"--mute"}});
    ASSERT_TRUE(program.readUntilFrames(5, 15s)) << readFile(folder.path() / "stderr.txt");
    const termios raw = program.settings();
    EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON));

    ::kill(program.pid(), SIGTSTP);
    ASSERT_TRUE(program.readUntil([&] { return program.state() == 'T'; }, 3s)) << "the program did not stop";
    program.readFor(200ms);
    const std::size_t stoppedAt = program.output().size();
    const std::string_view given = program.output();
    const std::size_t left = given.rfind(alternateOff);
    ASSERT_NE(left, std::string::npos) << "still on the alternate screen while stopped";
    EXPECT_EQ(given.find(frameOpen, left), std::string::npos);
    EXPECT_NE(given.find(cursorShown, given.rfind(frameClose)), std::string::npos) << "cursor left hidden";
    EXPECT_TRUE(program.settings().c_lflag & ECHO) << "raw mode left on while stopped";
    EXPECT_TRUE(program.settings().c_lflag & ICANON);
    expectWholeFrames(given);
    program.readFor(300ms);
    EXPECT_EQ(program.output().size(), stoppedAt) << "written while stopped";

    ::kill(program.pid(), SIGCONT);
    ASSERT_TRUE(program.readUntil(
        [&] { return program.output().find(frameClose, program.output().find(alternateOn, stoppedAt)) != std::string::npos; }, 3s))
        << "no frame after continuing";
    EXPECT_FALSE(program.settings().c_lflag & (ECHO | ICANON)) << "raw mode not taken again";
    program.readFor(300ms);
    // The first frame after continuing was whole: a terminal that saw only what came after
    // shows the same as one that saw everything.
    Screen everything(80, 50), sinceContinue(80, 50);
    everything.feed(program.output());
    sinceContinue.feed(std::string_view(program.output()).substr(stoppedAt));
    EXPECT_EQ(everything.differences(sinceContinue, 80, 50), 0);

    program.type("\x1b");
    ASSERT_TRUE(program.readUntilExit(5s)) << "Esc did not work after continuing";
    EXPECT_EQ(program.status(), 0);
}

TEST(TerminalPtyTest, AResizeRedrawsTheWholeFrameCentred)
{
    const ShowFolder folder;
    PtyProgram program(folder.path(), {{"--mute"}});
    ASSERT_TRUE(program.readUntilFrames(5, 15s)) << readFile(folder.path() / "stderr.txt");
    program.readFor(100ms);
    Screen everything(80, 50);
    everything.feed(program.output());
    const std::size_t resizedAt = program.output().size();
    program.resize(100, 60);
    everything.resize(100, 60);
    ASSERT_TRUE(program.readUntil([&] { return program.output().find(frameClose, resizedAt) != std::string::npos; }, 2s));
    program.readFor(300ms);
    everything.feed(std::string_view(program.output()).substr(resizedAt));
    Screen sinceResize(100, 60);
    sinceResize.feed(std::string_view(program.output()).substr(resizedAt));
    EXPECT_EQ(everything.differences(sinceResize, 100, 60), 0) << "not redrawn whole";
    // Centred: the border around the picture is left blank.
    for (int column = 0; column < 100; ++column) EXPECT_EQ(sinceResize.cell(4, column).chars[0], 0u) << column;
    for (int row = 0; row < 60; ++row) EXPECT_EQ(sinceResize.cell(row, 9).chars[0], 0u) << row;

    program.type("\x1b");
    ASSERT_TRUE(program.readUntilExit(5s));
    EXPECT_EQ(program.status(), 0);
}

// ---- The console on a pty pair -------------------------------------------------------------

class ConsoleOnPty : public testing::Test {
protected:
    void SetUp() override
    {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 50;
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        std::string problem;
        console_ = TerminalConsole::open(problem, slave_, slave_);
        ASSERT_TRUE(console_) << problem;
    }
    void TearDown() override
    {
        if (console_) {
            // Giving the terminal back waits for the reader; read while it does.
            std::atomic<bool> closed = false;
            std::thread reader([&] {
                while (!closed) {
                    drainMaster();
                    std::this_thread::sleep_for(5ms);
                }
            });
            console_->close();
            closed = true;
            reader.join();
        }
        console_.reset();
        ::close(slave_);
        ::close(master_);
    }
    // Reads everything the terminal holds now into received_; the byte count.
    int drainMaster()
    {
        char buffer[65536];
        int total = 0;
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0; total += static_cast<int>(n))
            received_.append(buffer, static_cast<std::size_t>(n));
        return total;
    }
    // Lets the console write the rest of its frame while the terminal reads everything.
    void readAll()
    {
        for (int quiet = 0; quiet < 5;) {
            console_->waitForKey(5);
            quiet = drainMaster() == 0 ? quiet + 1 : 0;
        }
    }

    int master_ = -1, slave_ = -1;
    std::unique_ptr<TerminalConsole> console_;
    std::string received_;
};

// The terminal draws cells only; the canvas they came from does not matter to it.
ConstCanvasView noPixels()
{
    static const std::array<Pixel, canvasPixels> black{};
    return ConstCanvasView(black);
}

CellBuffer randomCells(std::mt19937& random)
{
    CellBuffer cells{};
    for (Cell& c : cells) c = Cell{glyphTable[random() % 16], static_cast<std::uint16_t>(random() % 256)};
    return cells;
}

TEST_F(ConsoleOnPty, AFrameTheTerminalHasNotTakenHoldsBackTheNextOnesWithoutBlocking)
{
    // Random cells make frames larger than the kernel holds for a terminal that reads nothing.
    std::mt19937 random(5);
    const CellBuffer a = randomCells(random), b = randomCells(random), c = randomCells(random);
    for (const CellBuffer* frame : {&a, &b, &c}) {
        const auto before = Clock::now();
        EXPECT_TRUE(console_->present(*frame, noPixels()));
        EXPECT_LT(Clock::now() - before, 100ms) << "present waited for the terminal";
    }
    readAll();
    Screen screen(80, 50);
    screen.feed(received_);
    std::string report;
    EXPECT_EQ(screen.differences(a, 0, 0, report), 0) << "the first frame is finished, the others skipped\n" << report;
    EXPECT_EQ(countOf(received_, frameOpen), 1u);

    // The next frame is diffed against what the terminal got, not against the skipped ones.
    CellBuffer d = c;
    d[0] = Cell{'P', 0x4E};
    console_->present(d, noPixels());
    readAll();
    screen.feed(received_.substr(received_.rfind(frameOpen)));
    report.clear();
    EXPECT_EQ(screen.differences(d, 0, 0, report), 0) << report;
    expectWholeFrames(received_);
}

TEST_F(ConsoleOnPty, KeysFromTheirBytes)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"a lone Esc", "\x1b", {keyEscape}},
        {"two Esc presses at once", "\x1b\x1b", {keyEscape, keyEscape}},
        {"an arrow, then a letter", "\x1b[Ax", {keyOther, 'x'}},
        {"a function key, then Esc", "\x1b[15~\x1b", {keyOther, keyEscape}},
        {"an SS3 key, then Esc", "\x1bOP\x1b", {keyOther, keyEscape}},
        {"Alt+a", "\x1b" "a", {keyOther}},
        {"Esc cutting a sequence short", "\x1b[1;\x1b", {keyOther, keyEscape}},
        {"the terminal's answer alone", "\x1b[?62;22c", {}},
        {"an answer among keys", "x\x1b[?1;2cy\x1b", {'x', 'y', keyEscape}},
        {"an answer behind an arrow", "\x1b[B\x1b[?6c", {keyOther}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::write(master_, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        for (const int key : c.keys) {
            ASSERT_TRUE(console_->waitForKey(500)) << c.name;
            EXPECT_EQ(console_->readKey(), key) << c.name;
        }
        EXPECT_FALSE(console_->waitForKey(50)) << c.name << ": a key too many";
    }
}

TEST_F(ConsoleOnPty, WaitingForAKeyEndsAtTheTimeoutOrTheKey)
{
    auto before = Clock::now();
    EXPECT_FALSE(console_->waitForKey(40));
    const auto waited = Clock::now() - before;
    EXPECT_GE(waited, 40ms);
    EXPECT_LT(waited, 400ms);

    std::thread typist([this] {
        std::this_thread::sleep_for(30ms);
        [[maybe_unused]] const ssize_t n = ::write(master_, "q", 1);
    });
    before = Clock::now();
    EXPECT_TRUE(console_->waitForKey(5000));
    EXPECT_LT(Clock::now() - before, 1s);
    typist.join();
    EXPECT_EQ(console_->readKey(), 'q');
}

// The question after each frame paces a terminal that answers: while its answer is out, frames
// are skipped and the next one sent is diffed against what the terminal got. An answer cut by
// the link into pieces is still no key.
TEST_F(ConsoleOnPty, TheTerminalsAnswersPaceTheFramesAndAreNoKeys)
{
    std::mt19937 random(7);
    std::vector<CellBuffer> frames;
    for (int i = 0; i < 5; ++i) frames.push_back(randomCells(random));
    const auto answer = [this](std::string_view bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        EXPECT_FALSE(console_->waitForKey(60)) << "an answer read as a key";
    };
    console_->present(frames[0], noPixels());
    readAll();
    EXPECT_EQ(countOf(received_, "\x1b[c"), 1u) << "the first frame asks";
    answer("\x1b[?6");
    answer("2;22c");
    EXPECT_TRUE(console_->answersQuestions());

    console_->present(frames[1], noPixels()); // sent, with a question
    readAll();
    console_->present(frames[2], noPixels()); // skipped: no answer yet
    readAll();
    EXPECT_EQ(countOf(received_, frameOpen), 2u);
    answer("\x1b[?62;22c");
    console_->present(frames[3], noPixels());
    readAll();
    EXPECT_EQ(countOf(received_, frameOpen), 3u);
    EXPECT_EQ(countOf(received_, "\x1b[c"), 3u);
    Screen screen(80, 50);
    screen.feed(received_);
    std::string report;
    EXPECT_EQ(screen.differences(frames[3], 0, 0, report), 0) << report;
    expectWholeFrames(received_);
}

// Between frames the show waits in short slices, often shorter than the time an ESC is held
// back for the rest of an answer: a cut answer's ESC must outlive them and never become a key,
// while an Esc typed alone still comes out once nothing has followed it.
TEST_F(ConsoleOnPty, AnEscHeldBackOutlivesShortWaits)
{
    const auto waitInSlices = [this](std::chrono::milliseconds span) {
        bool key = false;
        for (const auto end = Clock::now() + span; Clock::now() < end;) key = console_->waitForFrameDue(2) || key;
        return key;
    };
    ASSERT_EQ(::write(master_, "\x1b", 1), 1);
    EXPECT_FALSE(waitInSlices(10ms)) << "the start of an answer read as a key";
    ASSERT_EQ(::write(master_, "[?62;22c", 8), 8);
    EXPECT_FALSE(waitInSlices(60ms)) << "an answer read as a key";

    ASSERT_EQ(::write(master_, "\x1b", 1), 1);
    EXPECT_TRUE(waitInSlices(200ms)) << "Esc typed alone";
    EXPECT_EQ(console_->readKey(), keyEscape);
}

// A terminal that never answers gets every frame, and after a second no more questions.
TEST_F(ConsoleOnPty, ATerminalThatNeverAnswersGetsEveryFrame)
{
    std::mt19937 random(9);
    int presented = 0;
    const auto until = Clock::now() + 1300ms;
    while (Clock::now() < until) {
        console_->present(randomCells(random), noPixels());
        ++presented;
        readAll();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(countOf(received_, frameOpen), static_cast<std::size_t>(presented));
    EXPECT_EQ(countOf(received_, "\x1b[c"), 1u);
    EXPECT_FALSE(console_->answersQuestions());
}

} // namespace
} // namespace velq
