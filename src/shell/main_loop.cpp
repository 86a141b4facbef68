#include "shell/main_loop.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "display/terminal.h"
#include "display/termination.h"
#include "display/window.h"
#include "fx/texture_scenes.h"
#include "io/files.h"
#include "shell/assets.h"
#include "shell/capture_run.h"
#include "shell/clock.h"
#include "shell/data_folder.h"
#include "shell/keyboard.h"
#include "shell/show_session.h"
#include "sync/director.h"
#include "sync/music.h"

namespace velq {

int runShow(Console& console, const Options& options)
{
    const ShowSession session(console, options.previewPath, tickCount, options.dataDir);
    setMusicMuted(options.mute);
    std::string musicProblem; // without music the show runs on, with no scene and no sync
    if (quitFlag == 0) { // Esc during start-up: nothing more starts
        const std::string music = dataPath(options.dataDir, musicPath);
        reportMusicProblem(music, startMusic(music.c_str(), musicProblem), musicProblem);
    }
    const std::uint32_t start = tickCount();

    while (quitFlag == 0) {
        const auto t = static_cast<std::int32_t>(tickCount() - start);
        setEffectClock(t);
        renderFrame(t);
        if (keyWaiting() && readKey() == keyEscape) quitFlag = 1;
    }
    return 0;
}

namespace {

int runInTerminal(const Options& options)
{
    std::string problem;
    auto terminal = TerminalConsole::open(problem);
    if (!terminal) {
        std::fprintf(stderr, "velq13: %s\n", problem.c_str());
        return 1;
    }
    const LoadProblemLog loadProblems; // the first frame draws over them: said again below
    const int status = runShow(*terminal, options);
    const std::string report = terminal->close(); // the terminal is itself again from here on
    if (isatty(STDERR_FILENO) != 0) // redirected, they are in the file once already
        for (const std::string& line : loadProblems.lines()) std::fputs(line.c_str(), stderr);
    if (!report.empty()) std::fprintf(stderr, "velq13: %s\n", report.c_str());
    return status;
}

int runInWindow(const Options& options)
{
    std::string problem;
    auto window = WindowConsole::open(problem);
    if (!window) {
        std::fprintf(stderr, "velq13: %s\n", problem.c_str());
        return 1;
    }
    return runShow(*window, options);
}

} // namespace

int runProgram(int argc, const char* const* argv)
{
    const ParseResult parsed = parseCommandLine(argc, argv);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "velq13: %s\n", parsed.error.c_str());
        return 2;
    }
    Options options = parsed.options;
    if (options.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    // Before any console is opened, so that the line is read on a terminal as it was.
    std::error_code noExecutable;
    const std::string executable = std::filesystem::read_symlink("/proc/self/exe", noExecutable).string();
    if (std::string given = options.dataDir, problem; !findDataFolder(given, executable, options.dataDir, problem)) {
        std::fprintf(stderr, "velq13: %s\n", problem.c_str());
        return 1;
    }
    catchTerminationSignals();
    try {
        switch (options.display) {
        case DisplayMode::terminal:
            return runInTerminal(options);
        case DisplayMode::window:
            return runInWindow(options);
        case DisplayMode::capture:
            return runCapture(options);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velq13: %s\n", e.what());
    }
    return 1;
}

} // namespace velq
