#include "shell/command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

#include "shell/build_info.h"
#include "shell/song_time.h"

namespace velq {

namespace {

// Whether an option takes a value: after it as the next argument, or attached with '='.
// --timeline's module is optional, so only a following argument that is no option is taken.
enum class Takes { nothing, value, optionalValue };

struct OptionName {
    std::string_view name;
    Takes takes;
};

constexpr std::array optionNames = {
    OptionName{"--help", Takes::nothing},     OptionName{"--version", Takes::nothing},
    OptionName{"--window", Takes::nothing},   OptionName{"--mute", Takes::nothing},
    OptionName{"--png", Takes::nothing},      OptionName{"--canvas", Takes::nothing},
    OptionName{"--cast", Takes::nothing},     OptionName{"--capture", Takes::value},
    OptionName{"--fps", Takes::value},        OptionName{"--seconds", Takes::value},
    OptionName{"--start", Takes::value},      OptionName{"--data", Takes::value},
    OptionName{"--module", Takes::value},     OptionName{"--timeline", Takes::optionalValue},
    OptionName{"--web", Takes::nothing},
};

// Decimal digits only: no sign, no spaces, no hex.
bool parseInt(std::string_view text, int& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && text.front() != '-' && ec == std::errc{} && end == text.data() + text.size();
}

// A decimal number of seconds, such as 10, 2.5 or 25e-3: no hex, spaces, sign, inf or nan.
bool parseSeconds(std::string_view text, double& out)
{
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::general);
    return ec == std::errc{} && end == text.data() + text.size() && std::isfinite(out) && out > 0;
}

// Whether a capture limited to seconds keeps any frame. It mirrors the capture's frame times
// (frame k at floor(k * 1000 / fps) ms, kept from the first at or after --start, made while
// below start + the limit in whole milliseconds).
bool captureHoldsAFrame(double seconds, std::int64_t startMs, int fps)
{
    const std::int64_t first = (startMs * fps + 999) / 1000;
    return first * 1000 / fps < startMs + std::llround(std::min(seconds, 2.0e6) * 1000.0);
}

bool endsWithModuleExtension(std::string_view path)
{
    if (path.size() < 3) return false;
    const std::string_view tail = path.substr(path.size() - 3);
    return tail[0] == '.' && (tail[1] == 'x' || tail[1] == 'X') && (tail[2] == 'm' || tail[2] == 'M');
}

} // namespace

const char* usageText()
{
    return "usage: velq13 [--window | --capture DIR [--seconds S] [--png] [--canvas] [--cast] [--web]]\n"
           "              [--fps N] [--start TIME] [--mute] [--data DIR] [--module FILE]\n"
           "              [--] [drawing.gml]\n"
           "       velq13 --timeline [MODULE]\n"
           "       velq13 --help | --version\n"
           "\n"
           "Plays the show in this terminal (80x50 cells). Esc or Ctrl-C ends it.\n"
           "A GML drawing given as argument is previewed for 16 seconds first.\n"
           "A terminal cell is usually about twice as tall as wide, so the 80x50 cells show the\n"
           "picture stretched upright; a font with square cells, or --window, shows its real shape.\n"
           "\n"
           "  --window        show it in a window of its own (Alt+Enter: full screen)\n"
           "  --capture DIR   render the show headless into DIR, frame by frame:\n"
           "                  cells.bin, frames.tsv, audio.wav (RF64 beyond 4 GiB);\n"
           "                  a drawing's preview comes first. The files of an earlier\n"
           "                  capture in DIR are removed first. Interrupted, it keeps\n"
           "                  the frames it finished and exits with 130 or 143\n"
           "  --fps N         at most N frames a second live (default 60);\n"
           "                  captured, exactly N (default 50)\n"
           "  --seconds S     capture at most S seconds of the show, at least one frame\n"
           "                  (default: the module once through plus a second)\n"
           "  --png           capture every frame as DIR/frame_NNNNNN.png as well\n"
           "  --canvas        capture the canvas of every frame to DIR/canvas.bin\n"
           "  --cast          capture a terminal recording to DIR/show.cast as well (asciinema play)\n"
           "  --web           capture a web page of the show, with its music, to DIR/web/\n"
           "  --start TIME    begin the show at TIME: seconds, m:ss or m:ss.mmm\n"
           "  --timeline [MODULE]  print the module's sync commands in play order and exit\n"
           "                  (default: the show's own module, or the one --module names)\n"
           "  --mute          play without sound (sync still runs on time)\n"
           "  --data DIR      read the show's files (velq4.xm, pictures, drawings)\n"
           "                  from DIR; default ./data2 if it holds them, else the\n"
           "                  data set installed with the program\n"
           "  --module FILE   play FILE in place of the data folder's velq4.xm: its Zxx\n"
           "                  effects drive the show (pictures and drawings still come\n"
           "                  from the data folder)\n"
           "  -h, --help      show this text\n"
           "  -V, --version   print the version and the commit it was built from\n"
           "  --              end of the options: what follows is the drawing\n"
           "\n"
           "An option's value may also be attached with '=': --fps=30.\n"
           "A missing or damaged file is named in one line on standard error and\n"
           "the show goes on without it; after a missing drawing it waits for a key.\n";
}

std::string versionText()
{
    return std::string("velq13 ") + buildVersion() + " (commit " + buildCommit() + ")";
}

bool parseCommandLine(int argc, const char* const* argv, Options& options, std::string& problem)
{
    options = Options{};
    Options& o = options;
    bool window = false, capture = false, fps = false, optionsEnded = false;
    auto fail = [&](std::string message) {
        problem = std::move(message);
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            if (o.previewPath)
                return fail("one drawing at most: " + *o.previewPath + " and " + std::string(arg) + " were given");
            if (endsWithModuleExtension(arg))
                return fail(std::string(arg) + " is a module, not a drawing: play it with --module " + std::string(arg));
            o.previewPath = std::string(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string_view name = arg == "-h" ? "--help" : arg == "-V" ? "--version" : arg;
        std::optional<std::string_view> attached;
        if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string_view::npos) {
            attached = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const auto known = std::find_if(optionNames.begin(), optionNames.end(),
                                        [&](const OptionName& n) { return n.name == name; });
        if (known == optionNames.end()) return fail("unknown option " + std::string(name) + " (see --help)");
        if (attached && known->takes == Takes::nothing) return fail(std::string(name) + " takes no value");
        // The value: attached, or the next argument; nullptr when there is none.
        std::string valueText;
        auto value = [&]() -> const char* {
            if (attached) return (valueText = std::string(*attached)).c_str();
            return i + 1 < argc ? argv[++i] : nullptr;
        };
        if (name == "--help") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "--window") {
            window = true;
        } else if (name == "--mute") {
            o.mute = true;
        } else if (name == "--png") {
            o.png = true;
        } else if (name == "--canvas") {
            o.canvasDump = true;
        } else if (name == "--cast") {
            o.cast = true;
        } else if (name == "--web") {
            o.web = true;
        } else if (name == "--start") {
            const char* text = value();
            o.startMs = text ? parseSongTime(text) : std::nullopt;
            if (!o.startMs) return fail("--start needs a time: seconds, m:ss or m:ss.mmm");
        } else if (name == "--timeline") {
            o.timeline = true;
            const bool next = i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("-");
            if (attached || next) {
                const char* module = value();
                if (!*module) return fail("--timeline= needs a module");
                o.modulePath = module;
            }
        } else if (name == "--module") {
            const char* module = value();
            if (!module || !*module) return fail("--module needs a module file");
            o.modulePath = module;
        } else if (name == "--capture") {
            const char* dir = value();
            if (!dir || !*dir) return fail("--capture needs a directory");
            o.captureDir = dir;
            capture = true;
        } else if (name == "--data") {
            const char* dir = value();
            if (!dir || !*dir) return fail("--data needs a directory");
            o.dataDir = dir;
        } else if (name == "--fps") {
            const char* text = value();
            if (!text || !parseInt(text, o.fps) || o.fps < 1 || o.fps > 1000)
                return fail("--fps needs a whole number from 1 to 1000");
            fps = true;
        } else if (name == "--seconds") {
            const char* text = value();
            double s = 0;
            if (!text || !parseSeconds(text, s)) return fail("--seconds needs a positive number");
            o.seconds = s;
        }
    }
    if (window && capture) return fail("--window and --capture cannot be used together");
    if (!capture && (o.seconds || o.png || o.canvasDump))
        return fail("--seconds, --png and --canvas need --capture DIR");
    if (capture && !fps) o.fps = defaultCaptureFps;
    if (!capture && o.cast) return fail("--cast needs --capture DIR");
    if (!capture && o.web) return fail("--web needs --capture DIR");
    if (o.timeline && (window || capture || o.startMs)) return fail("--timeline only prints; it takes no display options");
    if (o.seconds && !captureHoldsAFrame(*o.seconds, o.startMs.value_or(0), o.fps))
        return fail("--seconds is shorter than a frame (" + std::to_string(1000 / o.fps) + " ms at " +
                    std::to_string(o.fps) + " frames a second): the capture would hold none");
    o.display = capture ? DisplayMode::capture : window ? DisplayMode::window : DisplayMode::terminal;
    return true;
}

} // namespace velq
