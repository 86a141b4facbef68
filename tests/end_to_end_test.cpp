// Runs the real program in a detached tmux session of 80x50 cells, reads its screen, sends keys
// and checks that Esc ends it and leaves the terminal as it found it.
#include <gtest/gtest.h>

#include "process_helpers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velq::commandOutput;
using velq::readFile;

class TmuxSession {
public:
    TmuxSession()
        : dir_("velq-e2e-")
    {
    }
    ~TmuxSession() { std::system((tmux() + " kill-server 2>/dev/null").c_str()); }
    // The server's socket lives in the scratch folder, so it goes with it: tmux leaves it behind.
    std::string tmux() const { return "tmux -S '" + (dir() / "tmux.sock").string() + "' -f /dev/null"; }
    const fs::path& dir() const { return dir_.path(); }
    void start(const std::string& script, int columns = 80, int rows = 50)
    {
        std::ofstream(dir() / "run.sh") << script;
        const std::string command = tmux() + " new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
                                    " -s show 'sh " + (dir() / "run.sh").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string screen() const { return commandOutput(tmux() + " capture-pane -p -t show"); }
    std::string query(const std::string& format) const
    {
        return commandOutput(tmux() + " display-message -p -t show '" + format + "'");
    }
    void keys(const std::string& keys) const { std::system((tmux() + " send-keys -t show " + keys).c_str()); }

private:
    velq::TempDir dir_;
};

template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

TEST(EndToEndTest, RunsInTmuxUntilEscAndRestoresTheTerminal)
{
    if (std::system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session;
    const fs::path dir = session.dir();
    // The show runs on the generated data set: a missing one would be reported and, at a
    // terminal, wait for a key after each drawing that is not found.
    session.start("cd '" + dir.string() + "'\n"
                  "ln -s '" VELQ_BINARY_DIR "/data2' data2\n"
                  "stty -g > before.txt\n"
                  "'" VELQ_BINARY_DIR "/velq13' 2> stderr.txt\n"
                  "echo $? > status.txt\n"
                  "stty -g > after.txt\n"
                  "sleep 60\n");

    // Frames arrive: the screen fills with the converter's glyphs.
    ASSERT_TRUE(waitFor([&] { return session.screen().find_first_of("8'`\",[/P.\\]Ybde") != std::string::npos; }, 10s))
        << session.screen();
    EXPECT_EQ(session.query("#{alternate_on}"), "1\n");

    // An arrow key is an escape sequence, not Esc: the show goes on.
    session.keys("Up");
    session.keys("F5");
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(fs::exists(dir / "status.txt")) << "an arrow or function key ended the show";

    const auto sent = std::chrono::steady_clock::now();
    session.keys("Escape");
    ASSERT_TRUE(waitFor([&] { return !readFile(dir / "after.txt").empty(); }, 5s)) << "Esc did not end the show";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    EXPECT_LT(took.count(), 1000) << "Esc should end the show within a second";

    EXPECT_EQ(readFile(dir / "status.txt"), "0\n");
    EXPECT_EQ(readFile(dir / "stderr.txt"), "");
    EXPECT_EQ(readFile(dir / "before.txt"), readFile(dir / "after.txt")) << "terminal settings changed";
    EXPECT_EQ(session.query("#{alternate_on} #{cursor_flag}"), "0 1\n") << "alternate screen or hidden cursor left behind";
}

TEST(EndToEndTest, SigtermEndsTheShowAndRestoresTheTerminal)
{
    if (std::system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session;
    const fs::path dir = session.dir();
    session.start("cd '" + dir.string() + "'\n"
                  "stty -g > before.txt\n"
                  "'" VELQ_BINARY_DIR "/velq13' 2> stderr.txt & echo $! > pid.txt; wait $!\n"
                  "echo $? > status.txt\n"
                  "stty -g > after.txt\n"
                  "sleep 60\n");
    ASSERT_TRUE(waitFor([&] { return session.query("#{alternate_on}") == "1\n"; }, 10s));
    const std::string pid = readFile(dir / "pid.txt");
    ASSERT_FALSE(pid.empty());
    std::system(("kill -TERM " + pid).c_str());
    ASSERT_TRUE(waitFor([&] { return !readFile(dir / "after.txt").empty(); }, 5s));
    EXPECT_EQ(readFile(dir / "before.txt"), readFile(dir / "after.txt"));
    EXPECT_EQ(session.query("#{alternate_on} #{cursor_flag}"), "0 1\n");
}

TEST(EndToEndTest, ATerminalTooSmallIsReportedBeforeAndAfterTheShow)
{
    if (std::system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session;
    const fs::path dir = session.dir();
    session.start("cd '" + dir.string() + "'\n"
                  "ln -s '" VELQ_BINARY_DIR "/data2' data2\n"
                  "'" VELQ_BINARY_DIR "/velq13' --mute 2> stderr.txt\n"
                  "echo $? > status.txt\n"
                  "sleep 60\n",
                  60, 40);
    ASSERT_TRUE(waitFor([&] { return session.query("#{alternate_on}") == "1\n"; }, 10s));
    std::this_thread::sleep_for(300ms);
    session.keys("Escape");
    ASSERT_TRUE(waitFor([&] { return !readFile(dir / "status.txt").empty(); }, 5s));
    EXPECT_EQ(readFile(dir / "status.txt"), "0\n");
    EXPECT_EQ(readFile(dir / "stderr.txt"),
              "velq13: the terminal is 60x40 cells; the show needs 80x50, so part of the picture will be cut off unless the terminal grows\n"
              "velq13: the terminal was 60x40 cells; the show needs 80x50, so part of the picture was cut off\n");
}

// Without a sound device the show says so once, before it starts, and plays on; --mute asks
// for silence and hears nothing about it.
TEST(EndToEndTest, NoSoundDeviceIsSaidOnceAndTheShowGoesOn)
{
    if (std::system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
    const std::string said = "velq13: no sound device (";
    const std::string rest = "): playing without sound; --mute silences this\n";
    for (const char* options : {"", "--mute"}) {
        TmuxSession session;
        const fs::path dir = session.dir();
        session.start("cd '" + dir.string() + "'\n"
                      "ln -s '" VELQ_BINARY_DIR "/data2' data2\n"
                      "SDL_AUDIODRIVER=no-such-driver '" VELQ_BINARY_DIR "/velq13' " + options + " 2> stderr.txt\n"
                      "echo $? > status.txt\n"
                      "sleep 60\n");
        ASSERT_TRUE(waitFor([&] { return session.screen().find_first_of("8'`\",[/P.\\]Ybde") != std::string::npos; }, 10s))
            << options << session.screen();
        session.keys("Escape");
        ASSERT_TRUE(waitFor([&] { return !readFile(dir / "status.txt").empty(); }, 5s)) << options;
        EXPECT_EQ(readFile(dir / "status.txt"), "0\n") << options;
        const std::string errors = readFile(dir / "stderr.txt");
        if (*options != '\0') {
            EXPECT_EQ(errors, "") << options;
            continue;
        }
        ASSERT_EQ(errors.rfind(said, 0), 0u) << errors;
        EXPECT_GT(errors.size(), said.size() + rest.size()) << "the sound system's reason is given";
        EXPECT_EQ(errors.substr(errors.size() - std::min(errors.size(), rest.size())), rest) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

// The loaders' lines land on the alternate screen, where the first frame draws over them: they
// are said again on the terminal once the show has given it back.
TEST(EndToEndTest, LoadProblemsAreRepeatedAfterTheShow)
{
    if (std::system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session;
    const fs::path dir = session.dir();
    session.start("cd '" + dir.string() + "'\n"
                  "cp -r '" VELQ_BINARY_DIR "/data2' mine\n"
                  "head -c 20 '" VELQ_BINARY_DIR "/data2/pink_tile.tga' > mine/pink_tile.tga\n"
                  "clear\n"
                  "'" VELQ_BINARY_DIR "/velq13' --mute --data mine\n"
                  "echo status=$?\n"
                  "sleep 60\n");
    ASSERT_TRUE(waitFor([&] { return session.query("#{alternate_on}") == "1\n"; }, 10s));
    std::this_thread::sleep_for(300ms);
    session.keys("Escape");
    ASSERT_TRUE(waitFor([&] { return session.screen().find("status=0") != std::string::npos; }, 5s)) << session.screen();
    const std::string screen = session.screen();
    const std::string line = "mine/pink_tile.tga: cannot read TGA picture: claims more pixels than its file could hold";
    const std::string unwrapped = [&] {
        std::string text;
        for (const char c : screen)
            if (c != '\n') text += c;
        return text;
    }();
    EXPECT_NE(unwrapped.find(line), std::string::npos) << screen;
    EXPECT_EQ(unwrapped.find(line), unwrapped.rfind(line)) << "said once on the normal screen";
}

TEST(EndToEndTest, RefusesToDrawIntoAPipe)
{
    const std::string result = commandOutput("'" VELQ_BINARY_DIR "/velq13' 2>&1 </dev/null | cat; echo status=$?");
    EXPECT_NE(result.find("not a terminal"), std::string::npos) << result;
}

// A terminal without colours or cursor addressing is refused before a byte is written to it;
// one that has them, or that nothing is known of, goes on to the terminal check.
TEST(EndToEndTest, TerminalsThatCannotShowThePictureAreRefused)
{
    const std::string refused = "is a terminal without";
    const std::pair<const char*, const char*> cases[] = {
        {"TERM=dumb", "TERM=dumb is a terminal without colours or cursor addressing, which the show needs: "
                      "use --window, or --capture DIR to render it to files\n"},
        {"TERM=vt100", "TERM=vt100 is a terminal without colours, which the show needs: "
                       "use --window, or --capture DIR to render it to files\n"},
        {"TERM=xterm-256color", "standard output is not a terminal"},
        {"TERM=linux", "standard output is not a terminal"},
        {"TERM=no-such-terminal", "standard output is not a terminal"},
        {"-u TERM", "standard output is not a terminal"},
    };
    for (const auto& [environment, message] : cases) {
        velq::TempDir folder("velq-term-");
        const std::string status = commandOutput("cd '" + folder.path().string() + "' && env " + environment + " '" VELQ_BINARY_DIR
                                                 "/velq13' --mute >out.bin 2>err.txt </dev/null; echo $?");
        const std::string errors = readFile(folder.path() / "err.txt");
        EXPECT_EQ(status, "1\n") << environment;
        EXPECT_EQ(readFile(folder.path() / "out.bin"), "") << environment;
        if (std::string(message).find(refused) != std::string::npos) EXPECT_EQ(errors, "velq13: " + std::string(message)) << environment;
        else EXPECT_NE(errors.find(message), std::string::npos) << environment << ": " << errors;
    }
}

TEST(EndToEndTest, CommandLineErrorsAreOneLineAndNonZero)
{
    const std::string result = commandOutput("'" VELQ_BINARY_DIR "/velq13' --bogus 2>&1; echo status=$?");
    EXPECT_EQ(result, "velq13: unknown option --bogus (see --help)\nstatus=2\n");
    EXPECT_EQ(commandOutput("'" VELQ_BINARY_DIR "/velq13' a.gml b.gml 2>&1 </dev/null; echo status=$?"),
              "velq13: one drawing at most: a.gml and b.gml were given\nstatus=2\n");
}

// -h and -V answer on standard output and exit 0 without starting anything; --version names
// the commit the program was built from, not the one its build folder was configured at.
TEST(EndToEndTest, HelpAndVersionAnswerAndExit)
{
    for (const char* option : {"-h", "--help"}) {
        const std::string usage = commandOutput("'" VELQ_BINARY_DIR "/velq13' " + std::string(option) + " 2>&1 </dev/null; echo status=$?");
        EXPECT_EQ(usage.rfind("usage: velq13 ", 0), 0u) << option;
        EXPECT_NE(usage.find("\nstatus=0\n"), std::string::npos) << option;
    }
    const std::string version = commandOutput("'" VELQ_BINARY_DIR "/velq13' -V 2>&1 </dev/null; echo status=$?");
    EXPECT_EQ(commandOutput("'" VELQ_BINARY_DIR "/velq13' --version 2>&1 </dev/null; echo status=$?"), version);
    EXPECT_EQ(version.rfind("velq13 1.", 0), 0u) << version;
    const std::string head = commandOutput("git -C '" VELQ_SOURCE_DIR "' rev-parse --short=12 HEAD 2>/dev/null");
    if (head.empty()) GTEST_SKIP() << "not built from a git checkout";
    EXPECT_NE(version.find("(commit " + head.substr(0, head.size() - 1)), std::string::npos)
        << version << "(HEAD is " << head << "; not rebuilt since the last commit?)";
    EXPECT_NE(version.find(")\nstatus=0\n"), std::string::npos) << version;
}

} // namespace
