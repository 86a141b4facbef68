// velq13 [--window | --capture DIR [--seconds S] [--png] [--canvas]] [--fps N] [--mute]
//        [--data DIR] [--help] [drawing.gml]
#pragma once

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
    bool help = false;
    // The folder holding the show's files (--data); empty for the default search.
    std::string dataDir;
    // The drawing previewed before the show: the first argument that is not an option.
    std::optional<std::string> previewPath;
};

struct ParseResult {
    Options options;
    std::string error; // empty when the command line is valid
};

ParseResult parseCommandLine(int argc, const char* const* argv);
const char* usageText();

} // namespace velq
