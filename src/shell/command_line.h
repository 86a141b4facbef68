// velq13 [--window | --capture DIR [--seconds S] [--png] [--canvas] [--cast] [--web]] [--fps N]
//        [--start TIME] [--mute] [--data DIR] [--module FILE] [--] [drawing.gml]
// velq13 --timeline [MODULE]
// velq13 --help | --version
//
// A value follows its option as the next argument or after '=' (--fps=30); "--" ends the
// options, so a drawing whose name starts with '-' can be given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velq {

enum class DisplayMode { terminal, window, capture };

constexpr int defaultLiveFps = 60;
constexpr int defaultCaptureFps = 50;

struct Options {
    DisplayMode display = DisplayMode::terminal;
    std::string captureDir;
    // Live: at most this many frames a second (default 60). Captured: exactly this many
    // (default 50).
    int fps = defaultLiveFps;
    std::optional<double> seconds;
    bool png = false;
    bool canvasDump = false;
    bool mute = false;
    bool help = false;    // -h, --help
    bool version = false; // -V, --version
    // The folder holding the show's files (--data); empty for the default search.
    std::string dataDir;
    bool cast = false;                    // --cast: the capture's terminal recording as well
    bool web = false;                     // --web: the capture's web page as well
    std::optional<std::int32_t> startMs;  // --start: the show time the show begins at
    bool timeline = false;                // --timeline: print the module's sync commands
    // The module played (--module FILE, or the one --timeline names) in place of the data
    // folder's; empty for the show's own.
    std::string modulePath;
    // The drawing previewed before the show: the first argument that is not an option.
    std::optional<std::string> previewPath;
};

// Reads the command line into options; false, with one line saying what is wrong in problem,
// when it is not valid (options then holds what was read before the fault).
bool parseCommandLine(int argc, const char* const* argv, Options& options, std::string& problem);
const char* usageText();
// "velq13 VERSION (commit C)": the version and the commit the program was built from.
std::string versionText();

} // namespace velq
