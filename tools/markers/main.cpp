// makemarkers DIR [--under tunnel|bars|rotozoom|warp]: writes DIR/velq4.xm, a module for
// measuring how closely the picture follows the sound. After a silent start, rows at irregular gaps of 1 to 2 seconds each
// carry a short full-scale click and a flash command; the song ends with the end command.
//
// Without a scene the canvas keeps its last frame, and a flash brightens that kept canvas for
// good. So the plain module closes the letterbox over the whole canvas, which is then painted
// black every frame and the flash fades back to black. With --under SCENE that scene runs under
// the flashes instead: the tunnel changes every cell of every frame, about 4 kB a frame to a
// terminal, a load like the default show's, which a slow link cannot carry at 60 frames a second.
//
// `velq13 --timeline DIR/velq4.xm` lists the markers' times.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "formats/formats.h"
#include "sync/sync_commands.h"

namespace {

using namespace velq::formats;

constexpr int speed = 3;   // ticks a row
constexpr int tempo = 125; // 2.5 / 125 s a tick: 60 ms a row
constexpr int rowMs = speed * 2500 / tempo;
constexpr int patternRows = 256;
constexpr int channelCount = 2; // the click, the sync commands
constexpr int clickChannel = 0;
constexpr int syncChannel = 1;
constexpr std::uint8_t effectZ = 35;
constexpr std::uint8_t noteC4 = 49;

constexpr int firstMarkerMs = 3000; // time for the sound server and the terminal to settle
constexpr int lastMarkerMs = 64000; // enough flashes for a drift figure over a minute
constexpr int endGapMs = 1500;      // from the last marker to the end command

// A few milliseconds of a full-scale square wave: its first sample already stands at full
// scale, so its onset is found to the sample after silence.
XmInstrument clickInstrument()
{
    constexpr double rate = 8363.0 * 4; // played at C-4 with relative note +24
    constexpr int frames = static_cast<int>(rate * 0.004);
    constexpr int halfPeriod = static_cast<int>(rate / 1000 / 2); // about 1 kHz
    XmInstrument instrument;
    instrument.name = "click";
    instrument.sample.sixteenBit = true;
    instrument.sample.relativeNote = 24;
    instrument.sample.volume = 64;
    instrument.sample.panning = 128;
    instrument.sample.data.resize(frames);
    for (int i = 0; i < frames; ++i)
        instrument.sample.data[i] = (i / halfPeriod) % 2 == 0 ? std::int16_t{32767} : std::int16_t{-32767};
    return instrument;
}

// Marker rows from a fixed generator, so the same module comes out every time.
std::vector<int> markerRows()
{
    std::uint32_t state = 0x9E3779B9u;
    std::vector<int> rows;
    for (int row = firstMarkerMs / rowMs; row * rowMs <= lastMarkerMs;) {
        rows.push_back(row);
        state = state * 1664525u + 1013904223u;
        const int gapMs = 1000 + static_cast<int>((state >> 8) % 1001); // 1.0 to 2.0 s
        row += (gapMs + rowMs / 2) / rowMs;
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace velq::sync;
    static constexpr const char* sceneNames[] = {"tunnel", "bars", "rotozoom", "warp"};
    int under = -1; // no scene
    std::string dir;
    bool wrong = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--under") == 0 && i + 1 < argc) {
            ++i;
            for (int n = 0; n < sceneCount; ++n)
                if (std::strcmp(argv[i], sceneNames[n]) == 0) under = n;
            wrong = wrong || under < 0;
        } else if (dir.empty() && argv[i][0] != '-') {
            dir = argv[i];
        } else {
            wrong = true;
        }
    }
    if (dir.empty() || wrong) {
        std::fprintf(stderr, "usage: makemarkers DIR [--under tunnel|bars|rotozoom|warp]\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "makemarkers: cannot create %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }

    const std::vector<int> markers = markerRows();
    const int endRow = markers.back() + (endGapMs + rowMs - 1) / rowMs;
    const int patternCount = endRow / patternRows + 1;

    XmModule module;
    module.name = under < 0 ? "markers" : std::string("markers over ") + sceneNames[under];
    module.tracker = "markers";
    module.channels = channelCount;
    module.speed = speed;
    module.tempo = tempo;
    module.instruments.push_back(clickInstrument());
    for (int p = 0; p < patternCount; ++p) {
        XmPattern pattern;
        pattern.rows = patternRows;
        pattern.cells.resize(static_cast<std::size_t>(patternRows * channelCount));
        module.patterns.push_back(std::move(pattern));
        module.orders.push_back(static_cast<std::uint8_t>(p));
    }
    auto cell = [&](int songRow, int channel) -> XmCell& {
        XmPattern& pattern = module.patterns[static_cast<std::size_t>(songRow / patternRows)];
        return pattern.cells[static_cast<std::size_t>((songRow % patternRows) * channelCount + channel)];
    };
    auto command = [&](int songRow, std::uint8_t value) {
        XmCell& c = cell(songRow, syncChannel);
        c.effect = effectZ;
        c.param = value;
    };

    // One command a row, as the show's queue wants them.
    if (under >= 0) {
        command(0, sceneCommand(under));
    } else {
        command(0, sceneCommand(sceneCount)); // no scene
        for (int i = 1; i <= 4; ++i) command(i, letterboxGrow); // four steps cover the canvas
    }
    for (const int row : markers) {
        XmCell& click = cell(row, clickChannel);
        click.note = noteC4;
        click.instrument = 1;
        command(row, timedEffectsCommand(flashBit));
    }
    command(endRow, endShow);

    const std::string path = (std::filesystem::path(dir) / "velq4.xm").string();
    if (!writeFile(path, encodeXm(module))) {
        std::fprintf(stderr, "makemarkers: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
