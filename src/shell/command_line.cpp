#include "shell/command_line.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "shell/song_time.h"

namespace velq {

namespace {

bool parseInt(std::string_view text, int& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

bool parseSeconds(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(out) && out > 0;
}

} // namespace

const char* usageText()
{
    return "usage: velq13 [--window | --capture DIR [--seconds S] [--png] [--canvas] [--cast] [--web]]\n"
           "              [--fps N] [--start TIME] [--mute] [--data DIR] [--help] [drawing.gml]\n"
           "       velq13 --timeline [MODULE]\n"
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
           "  --seconds S     capture at most S seconds of the show\n"
           "                  (default: the module once through)\n"
           "  --png           capture every frame as DIR/frame_NNNNNN.png as well\n"
           "  --canvas        capture the canvas of every frame to DIR/canvas.bin\n"
           "  --cast          capture a terminal recording to DIR/show.cast as well (asciinema play)\n"
           "  --web           capture a web page of the show, with its music, to DIR/web/\n"
           "  --start TIME    begin the show at TIME: seconds, m:ss or m:ss.mmm\n"
           "  --timeline [MODULE]  print the module's sync commands in play order and exit\n"
           "                  (default: the show's own module)\n"
           "  --mute          play without sound (sync still runs on time)\n"
           "  --data DIR      read the show's files (velq4.xm, pictures, drawings)\n"
           "                  from DIR; default ./data2 if it holds them, else the\n"
           "                  data set installed with the program\n"
           "  --help          show this text\n"
           "\n"
           "A missing or damaged file is named in one line on standard error and\n"
           "the show goes on without it; after a missing drawing it waits for a key.\n";
}

bool parseCommandLine(int argc, const char* const* argv, Options& options, std::string& problem)
{
    options = Options{};
    Options& o = options;
    bool window = false, capture = false, fps = false, seconds = false;
    auto fail = [&](std::string message) {
        problem = std::move(message);
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with("--")) {
            if (!o.previewPath) o.previewPath = std::string(arg); // later ones are ignored
            continue;
        }
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help") {
            o.help = true;
        } else if (arg == "--window") {
            window = true;
        } else if (arg == "--mute") {
            o.mute = true;
        } else if (arg == "--png") {
            o.png = true;
        } else if (arg == "--canvas") {
            o.canvasDump = true;
        } else if (arg == "--cast") {
            o.cast = true;
        } else if (arg == "--web") {
            o.web = true;
        } else if (arg == "--start") {
            const char* text = value();
            o.startMs = text ? parseSongTime(text) : std::nullopt;
            if (!o.startMs) return fail("--start needs a time: seconds, m:ss or m:ss.mmm");
        } else if (arg == "--timeline") {
            o.timeline = true;
            if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("--")) o.timelineModule = argv[++i];
        } else if (arg == "--capture") {
            const char* dir = value();
            if (!dir || !*dir) return fail("--capture needs a directory");
            o.captureDir = dir;
            capture = true;
        } else if (arg == "--data") {
            const char* dir = value();
            if (!dir || !*dir) return fail("--data needs a directory");
            o.dataDir = dir;
        } else if (arg == "--fps") {
            const char* text = value();
            if (!text || !parseInt(text, o.fps) || o.fps < 1 || o.fps > 1000)
                return fail("--fps needs a whole number from 1 to 1000");
            fps = true;
        } else if (arg == "--seconds") {
            const char* text = value();
            double s = 0;
            if (!text || !parseSeconds(text, s)) return fail("--seconds needs a positive number");
            o.seconds = s;
            seconds = true;
        } else {
            return fail("unknown option " + std::string(arg) + " (see --help)");
        }
    }
    if (window && capture) return fail("--window and --capture cannot be used together");
    if (!capture && (seconds || o.png || o.canvasDump))
        return fail("--seconds, --png and --canvas need --capture DIR");
    if (capture && !fps) o.fps = defaultCaptureFps;
    if (!capture && o.cast) return fail("--cast needs --capture DIR");
    if (!capture && o.web) return fail("--web needs --capture DIR");
    if (o.timeline && (window || capture || o.startMs)) return fail("--timeline only prints; it takes no display options");
    o.display = capture ? DisplayMode::capture : window ? DisplayMode::window : DisplayMode::terminal;
    return true;
}

} // namespace velq
