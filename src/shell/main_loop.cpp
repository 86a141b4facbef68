#include "shell/main_loop.h"

#include <cstdio>
#include <exception>
#include <string_view>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "display/terminal.h"
#include "display/terminal_type.h"
#include "display/termination.h"
#include "display/window.h"
#include "io/files.h"
#include "music/audio_output.h"
#include "music/music.h"
#include "music/sync_queue.h"
#include "shell/assets.h"
#include "shell/capture_run.h"
#include "shell/clock.h"
#include "shell/data_folder.h"
#include "shell/show_files.h"
#include "shell/show_session.h"
#include "shell/start_time.h"
#include "shell/timeline.h"
#include "sync/director.h"
#include "sync/frame_step.h"

namespace velq {

int runShow(Console& console, const Options& options)
{
    PacedClock previewClock(options.fps, 0);
    const ShowSession session(console, options.previewPath, previewClock, nullptr, options.dataDir);
    setMusicMuted(options.mute);
    const std::int32_t startMs = options.startMs.value_or(0);
    std::int32_t songMs = startMs; // the show time goes on from where the music does
    bool music = false;
    const std::string module = showModulePath(options.dataDir, options.modulePath);
    if (quitFlag == 0) // Esc during start-up: nothing more starts
        reportModuleFaults(module, true);
    if (quitFlag == 0) {
        catchUpTo(module, startMs);
        std::string musicProblem; // without music the show runs on, with no scene and no sync
        music = startMusicAt(module.c_str(), startMs, songMs, musicProblem);
        reportMusicProblem(module, music, musicProblem);
    }
    // The player's thread queues the sync itself; each frame shows the song time being heard,
    // whatever the sound's latency, and takes the commands of the rows heard by then. A slower
    // frame rate changes how often the show is drawn, never its timing.
    HeardClock clock(options.fps, songMs, music ? musicHeardMs : nullptr, nextSyncTimeMs);
    for (std::int64_t frame = 0; quitFlag == 0; ++frame) {
        stepFrame(frame, clock.startFrame(), nullptr, nullptr);
        clock.waitForNextFrame();
    }
    return 0;
}

namespace {

// Without a sound device the show plays on the paced clock, as muted; said once, before the
// show, so that silence is not taken for a fault.
void muteWithoutSoundDevice(Options& options)
{
    if (options.mute) return;
    if (std::string reason; !initSoundDevice(reason)) {
        constexpr std::string_view prefix = "no sound device: "; // the reason alone goes in brackets
        if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
        std::fprintf(stderr, "velq13: no sound device (%s): playing without sound; --mute silences this\n", reason.c_str());
        options.mute = true;
    }
}

int runInTerminal(Options options)
{
    // Refused before anything is written to it.
    if (std::string problem; !terminalCanShow(problem)) {
        std::fprintf(stderr, "velq13: %s\n", problem.c_str());
        return 1;
    }
    if (isatty(STDOUT_FILENO) != 0) muteWithoutSoundDevice(options); // no show, no word of sound
    // Said before the alternate screen hides it, so it is still there when the show ends.
    if (const std::string note = terminalTooSmallNote(); !note.empty()) std::fprintf(stderr, "velq13: %s\n", note.c_str());
    std::string problem;
    auto terminal = TerminalConsole::open(problem);
    if (!terminal) {
        std::fprintf(stderr, "velq13: %s\n", problem.c_str());
        return 1;
    }
    terminal->setPauseHook(pauseMusic); // a stopped show stops its music too
    const LoadProblemLog loadProblems; // the first frame draws over them: said again below
    const int status = runShow(*terminal, options);
    const std::string report = terminal->close(); // the terminal is itself again from here on
    if (isatty(STDERR_FILENO) != 0) // redirected, they are in the file once already
        for (const std::string& line : loadProblems.lines()) std::fputs(line.c_str(), stderr);
    if (!report.empty()) std::fprintf(stderr, "velq13: %s\n", report.c_str());
    return status;
}

int runInWindow(Options options)
{
    std::string problem;
    auto window = WindowConsole::open(problem);
    if (!window) {
        std::fprintf(stderr, "velq13: %s\n", problem.c_str());
        return 1;
    }
    muteWithoutSoundDevice(options);
    return runShow(*window, options);
}

} // namespace

int runProgram(int argc, const char* const* argv)
{
    Options options;
    if (std::string problem; !parseCommandLine(argc, argv, options, problem)) {
        std::fprintf(stderr, "velq13: %s\n", problem.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts(versionText().c_str());
        return 0;
    }
    // A named module's timeline needs no data folder.
    if (options.timeline && !options.modulePath.empty())
        return printTimeline(options.modulePath, stdout, stderr);
    // A module asked for by name is not quietly replaced by silence: it must at least open.
    if (File module; !options.modulePath.empty()) {
        if (std::string reason; !module.open(options.modulePath.c_str(), "rb", reason)) {
            std::fprintf(stderr, "velq13: cannot read %s: %s\n", options.modulePath.c_str(), reason.c_str());
            return 1;
        }
    }
    // Before any console is opened, so that the line is read on a terminal as it was.
    std::error_code noExecutable;
    const std::string executable = std::filesystem::read_symlink("/proc/self/exe", noExecutable).string();
    if (std::string given = options.dataDir, problem; !findDataFolder(given, executable, options.dataDir, problem)) {
        std::fprintf(stderr, "velq13: %s\n", problem.c_str());
        return 1;
    }
    if (options.timeline) return printTimeline(showModulePath(options.dataDir), stdout, stderr);
    if (options.startMs) {
        std::string problem;
        if (!checkStartTime(showModulePath(options.dataDir, options.modulePath), *options.startMs, problem)) {
            std::fprintf(stderr, "velq13: %s\n", problem.c_str());
            return 2;
        }
    }
    catchTerminationSignals();
    int status = 1;
    try {
        switch (options.display) {
        case DisplayMode::terminal:
            status = runInTerminal(options);
            break;
        case DisplayMode::window:
            status = runInWindow(options);
            break;
        case DisplayMode::capture:
            status = runCapture(options);
            break;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velq13: %s\n", e.what());
    }
    // The console is given back by now. A show ended by a signal (Ctrl-C is SIGINT, a terminal
    // gone is SIGHUP) exits as the shell reports a death by that signal: 128 + its number.
    if (status == 0 && terminationSignal() != 0) status = 128 + terminationSignal();
    return status;
}

} // namespace velq
