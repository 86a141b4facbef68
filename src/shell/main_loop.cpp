#include "shell/main_loop.h"

#include <cstdio>
#include <exception>

#include "display/terminal.h"
#include "display/termination.h"
#include "display/window.h"
#include "fx/texture_scenes.h"
#include "shell/capture_run.h"
#include "shell/clock.h"
#include "shell/keyboard.h"
#include "shell/show_session.h"
#include "shell/start_time.h"
#include "shell/timeline.h"
#include "sync/director.h"
#include "sync/music.h"

namespace velq {

int runShow(Console& console, const Options& options)
{
    const ShowSession session(console, options.previewPath, tickCount);
    setMusicMuted(options.mute);
    const std::int32_t startMs = options.startMs.value_or(0);
    catchUpTo(showModulePath(), startMs);
    std::string musicProblem; // without music the show runs on, with no scene and no sync
    std::int32_t songMs = startMs; // the show time goes on from where the music does
    startMusicAt(showModulePath().c_str(), startMs, songMs, musicProblem);
    const std::uint32_t start = tickCount();

    while (quitFlag == 0) {
        const auto t = static_cast<std::int32_t>(songMs + (tickCount() - start));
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
    const int status = runShow(*terminal, options);
    const std::string report = terminal->close(); // the terminal is itself again from here on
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

std::string showModulePath() { return musicPath; }

int runProgram(int argc, const char* const* argv)
{
    const ParseResult parsed = parseCommandLine(argc, argv);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "velq13: %s\n", parsed.error.c_str());
        return 2;
    }
    const Options& options = parsed.options;
    if (options.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (options.timeline)
        return printTimeline(options.timelineModule.empty() ? showModulePath() : options.timelineModule, stdout, stderr);
    if (options.startMs) {
        std::string problem;
        if (!checkStartTime(showModulePath(), *options.startMs, problem)) {
            std::fprintf(stderr, "velq13: %s\n", problem.c_str());
            return 2;
        }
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
