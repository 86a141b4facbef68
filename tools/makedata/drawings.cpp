// The 17 drawings: words written in the Hershey script font by a simulated pen, and six
// ornaments for the styles that move (a word scrolling or rising at the show's speeds is never
// whole on screen long enough to be read). The pen slows in tight curves and speeds up on
// straights, and lifts between strokes, so the show's speed-dependent brush swells and thins
// as it would for a hand.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lettering.h"
#include "makedata.h"

namespace velq::makedata {
namespace {

constexpr double pi = 3.141592653589793;

// Where a drawing lands: canvas (offsetX + 160·scale·x, offsetY + 100·scale·y). For the moving
// styles the offset is the one at the moment the layout is planned for.
struct Placement {
    double offsetX, offsetY, scale;
};

// Pen speeds are in the show's own measure: (160·|dx| + 160·|dy|) per second, over 50.
// A speed of 1 or less gives the widest brush, higher speeds a thinner one.
struct Pen {
    double fast;  // on straights
    double slow;  // in the tightest curves
    double start; // seconds before the pen first touches down
    // For the scrolling style: the hand keeps pace with the scroll, starting no letter before
    // the text has moved far enough (canvas pixels per recorded second; 0: no pacing).
    double pace;
    // The speed the pen leaves each stroke at, a quick flick (0: as slowly as it touched down).
    double flick = 0;
};

// Pen paths in canvas pixels, at the placement's moment.
using Shape = std::vector<Polyline> (*)();

struct Layout {
    std::string_view file;
    std::array<std::string_view, 2> lines; // second line empty for one-line drawings
    Shape ornament;                        // instead of lines, when set
    Placement place;
    double left, top, right, bottom; // canvas box the writing is fitted into
    double maxUnit;                  // canvas pixels per font unit, at most
    bool alignLeft;
    Pen pen;
};

// Each row follows the drawing scene's style for its index: scale 1 at (0, 20) or (10, 20), the
// scrolling ornaments at double size from x = 60, the rising ones from below, the
// double-outlined phrases at the origin.
//
// The brush's width follows the pen's speed through a memory that is a whole number and moves a
// quarter of the way a segment, so it climbs in slow curves and holds over short quick strokes.
// Slow curves (speed 1) keep the words bold; the fine styles' thin pens need them slower still.
constexpr Pen wordPen{6.0, 1.0, 0.1, 0};
// The fine style's brush is one pixel wider for each step of that memory: an even pen, quick
// only as it leaves each stroke, keeps it three pixels wide.
constexpr Pen finePen{2.4, 0.95, 0.1, 0, 9.0};
constexpr Pen boldPen{6.0, 1.4, 0.2, 0};
// The scrolling ornaments move 100 pixels per second of show; replayed 4, 5 and 6 times faster.
// Slow enough for a white line in a wide black band, which stands out over any scene.
constexpr Pen scrollPen4{4.0, 1.6, 0.3, 100.0 / 4, 9.0};
constexpr Pen scrollPen5{4.0, 1.6, 0.3, 100.0 / 5, 9.0};
constexpr Pen scrollPen6{4.0, 1.6, 0.3, 100.0 / 6, 9.0};
constexpr double paceOrigin = 110; // the canvas column the pen stays near while the text scrolls
constexpr Pen risePen{2.0, 0.9, 3.0, 0, 9.0};

// Streamers for the scrolling style: strokes joined end to end from x = 70 to 370 around
// y = 40, above the badge that is shown with them; the pen slows at each joint, which leaves
// a knot.
std::vector<Polyline> waveStreamer()
{
    std::vector<Polyline> arcs;
    for (int arc = 0; arc < 8; ++arc) {
        Polyline line;
        for (int k = 0; k <= 12; ++k) {
            const double x = 70 + arc * 37.5 + k * 37.5 / 12;
            line.push_back({x, 40 + 18 * std::sin((x - 70) * 2 * pi / 75)});
        }
        arcs.push_back(std::move(line));
    }
    return arcs;
}

std::vector<Polyline> coilStreamer()
{
    std::vector<Polyline> loops;
    constexpr int count = 10;
    constexpr double radius = 15, advance = 290 / (2 * pi * count);
    for (int loop = 0; loop < count; ++loop) {
        Polyline line;
        for (int k = 0; k <= 24; ++k) {
            const double t = (loop + k / 24.0) * 2 * pi;
            line.push_back({70 + radius + advance * t - radius * std::cos(t), 40 - radius * std::sin(t)});
        }
        loops.push_back(std::move(line));
    }
    return loops;
}

std::vector<Polyline> zigzagStreamer()
{
    std::vector<Polyline> legs;
    for (int i = 0; i < 12; ++i)
        legs.push_back({{70.0 + 25 * i, i % 2 ? 22.0 : 60.0}, {95.0 + 25 * i, i % 2 ? 60.0 : 22.0}});
    return legs;
}

// Bubbles for the rising style: rings up both sides of the picture, clear of the words in the
// middle, spread over a hundred rows below its top, so that they rise through it one after
// another.
std::vector<Polyline> bubbles(unsigned seed)
{
    std::vector<Polyline> rings;
    for (int i = 0; i < 9; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double x = (i % 2 ? 18 : 142) + static_cast<double>((seed >> 8) % 9) - 4, y = 50 + i * 9 + (seed >> 20) % 6, r = 6 + (seed >> 4) % 5;
        Polyline ring;
        for (int k = 0; k <= 24; ++k) ring.push_back({x + r * std::cos(k * 2 * pi / 24), y + r * std::sin(k * 2 * pi / 24)});
        rings.push_back(std::move(ring));
    }
    return rings;
}
std::vector<Polyline> bubblesA() { return bubbles(7); }
std::vector<Polyline> bubblesB() { return bubbles(21); }
std::vector<Polyline> bubblesC() { return bubbles(42); }

const std::array<Layout, 17> layouts{{
    {"text.gml", {"text", ""}, nullptr, {0, 20, 1}, 10, 28, 150, 96, 2.2, false, wordPen},
    {"mode.gml", {"mode", ""}, nullptr, {0, 20, 1}, 10, 28, 150, 96, 2.2, false, wordPen},
    {"demo.gml", {"demo", ""}, nullptr, {10, 20, 1}, 16, 28, 150, 96, 2.2, false, wordPen},
    {"compo.gml", {"compo", ""}, nullptr, {0, 20, 1}, 8, 28, 152, 96, 2.2, false, finePen},
    {"grubix.gml", {"grubix", ""}, nullptr, {10, 20, 1}, 14, 28, 152, 96, 2.2, false, wordPen},
    {"wexhall.gml", {"wexhall", ""}, nullptr, {0, 20, 1}, 6, 28, 154, 96, 2.2, false, finePen},
    {"plumox.gml", {"plumox", ""}, nullptr, {0, 20, 1}, 6, 28, 154, 96, 2.2, false, finePen},
    {"kelvaro.gml", {"", ""}, waveStreamer, {60, 12, 2}, 0, 0, 0, 0, 0, true, scrollPen4},
    {"dunmoth.gml", {"", ""}, coilStreamer, {60, 12, 2}, 0, 0, 0, 0, 0, true, scrollPen5},
    {"vintrel2.gml", {"", ""}, zigzagStreamer, {60, 12, 2}, 0, 0, 0, 0, 0, true, scrollPen6},
    {"velqIsBack.gml", {"velq is", "back"}, nullptr, {0, 0, 1}, 6, 4, 154, 97, 2.0, false, boldPen},
    {"bringYoDemo.gml", {"bring yo", "demo"}, nullptr, {0, 0, 1}, 6, 4, 154, 97, 2.0, false, boldPen},
    // Rising by one row per 16 ms from 100 rows down: planned at offset 40 (960 ms in).
    {"sameDate.gml", {"", ""}, bubblesA, {0, 40, 1}, 0, 0, 0, 0, 0, false, risePen},
    {"sameRules.gml", {"", ""}, bubblesB, {0, 40, 1}, 0, 0, 0, 0, 0, false, risePen},
    {"sameGoal.gml", {"", ""}, bubblesC, {0, 40, 1}, 0, 0, 0, 0, 0, false, risePen},
    {"makeItNice.gml", {"make it", "nice"}, nullptr, {0, 0, 1}, 6, 4, 154, 97, 2.0, false, boldPen},
    {"beeThaKing.gml", {"bee tha", "king"}, nullptr, {0, 0, 1}, 6, 4, 154, 97, 2.0, false, boldPen},
}};

constexpr double lineSpacing = 27.0; // font units from one baseline to the next

// The text's pen paths in canvas pixels, fitted into the layout's box.
std::vector<Polyline> placeText(const Layout& layout)
{
    std::vector<TextPaths> lines;
    for (std::string_view line : layout.lines)
        if (!line.empty()) lines.push_back(layoutText("scripts", line, 0, layout.pen.pace == 0));

    // Bounds in font units, y downwards, line i's baseline at i·lineSpacing.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (const Polyline& p : lines[i].paths)
            for (const Vec2 v : p) {
                minX = std::min(minX, v.x);
                maxX = std::max(maxX, v.x);
                minY = std::min(minY, i * lineSpacing - v.y);
                maxY = std::max(maxY, i * lineSpacing - v.y);
            }
    const double boxW = layout.right - layout.left, boxH = layout.bottom - layout.top;
    const double unit = std::min({layout.maxUnit, boxW / (maxX - minX), boxH / (maxY - minY)});
    const double top = layout.top + (boxH - (maxY - minY) * unit) / 2;

    std::vector<Polyline> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each line centred on its own (or flush left), as one writes a title.
        double lineMin = 1e9, lineMax = -1e9;
        for (const Polyline& p : lines[i].paths)
            for (const Vec2 v : p) {
                lineMin = std::min(lineMin, v.x);
                lineMax = std::max(lineMax, v.x);
            }
        const double left = layout.alignLeft ? layout.left : layout.left + (boxW - (lineMax - lineMin) * unit) / 2;
        for (const Polyline& p : lines[i].paths) {
            Polyline placed;
            for (const Vec2 v : p)
                placed.push_back({left + (v.x - lineMin) * unit, top + (i * lineSpacing - v.y - minY) * unit});
            out.push_back(std::move(placed));
        }
    }
    return out;
}

double showDistance(const PenPoint& a, const PenPoint& b)
{
    return 160.0 * std::abs(a.x - b.x) + 160.0 * std::abs(a.y - b.y);
}

// The pen: points as the hand passes them, with times from a speed that follows the curvature.
std::vector<PenStroke> penStrokes(const Layout& layout, const std::vector<Polyline>& paths)
{
    const Placement& place = layout.place;
    auto normalise = [&](Vec2 v) {
        return PenPoint{(v.x - place.offsetX) / (160.0 * place.scale), (v.y - place.offsetY) / (100.0 * place.scale), 0};
    };
    std::vector<PenStroke> strokes;
    double clock = layout.pen.start;
    for (const Polyline& path : paths) {
        // Long straight runs get intermediate points, as a sampling tablet would record them.
        PenStroke points;
        for (std::size_t i = 0; i < path.size(); ++i) {
            const PenPoint p = normalise(path[i]);
            if (!points.empty()) {
                const PenPoint q = points.back();
                const double d = showDistance(q, p);
                if (d < 0.4) continue; // too close to tell apart
                const int pieces = static_cast<int>(d / 6.0);
                for (int k = 1; k <= pieces; ++k) {
                    const double f = static_cast<double>(k) / (pieces + 1);
                    points.push_back({q.x + (p.x - q.x) * f, q.y + (p.y - q.y) * f, 0});
                }
            }
            points.push_back(p);
        }
        if (points.size() < 2) continue;

        // Target speed at each point from the turn the path makes there.
        const std::size_t n = points.size();
        std::vector<double> speed(n, layout.pen.fast);
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double ax = points[i].x - points[i - 1].x, ay = points[i].y - points[i - 1].y;
            const double bx = points[i + 1].x - points[i].x, by = points[i + 1].y - points[i].y;
            const double turn = std::abs(std::atan2(ax * by - ay * bx, ax * bx + ay * by));
            const double sharp = std::min(1.0, turn / (pi / 2));
            speed[i] = layout.pen.fast - (layout.pen.fast - layout.pen.slow) * sharp;
        }
        speed[0] = speed[n - 1] = layout.pen.slow * 1.5; // touching down and lifting off
        // A hand cannot change speed at once: limit the change between neighbours both ways.
        for (std::size_t i = 1; i < n; ++i) speed[i] = std::min(speed[i], speed[i - 1] * 1.4);
        for (std::size_t i = n - 1; i-- > 0;) speed[i] = std::min(speed[i], speed[i + 1] * 1.4);
        if (layout.pen.flick > 0) speed[n - 1] = layout.pen.flick;

        if (layout.pen.pace > 0) {
            double left = points[0].x;
            for (const PenPoint& p : points) left = std::min(left, p.x);
            const double column = place.offsetX + left * 160.0 * place.scale;
            clock = std::max(clock, (column - paceOrigin) / layout.pen.pace);
        }
        points[0].t = clock;
        for (std::size_t i = 1; i < n; ++i) {
            const double v = (speed[i - 1] + speed[i]) / 2;
            clock += std::max(0.001, showDistance(points[i - 1], points[i]) / (50.0 * v));
            points[i].t = clock;
        }
        strokes.push_back(std::move(points));
        // Lifting the pen and moving to the next stroke.
        clock += 0.18;
    }
    return strokes;
}

} // namespace

void makeDrawings(const std::string& dir)
{
    for (const Layout& layout : layouts) {
        const std::vector<PenStroke> strokes =
            penStrokes(layout, layout.ornament ? layout.ornament() : placeText(layout));
        // The show's reader holds 64 strokes of 512 points with coordinates in 0..1.
        bool fits = strokes.size() <= 64;
        for (const PenStroke& s : strokes) {
            fits = fits && s.size() <= 512;
            for (const PenPoint& p : s) fits = fits && p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
        }
        if (!fits) {
            std::fprintf(stderr, "makedata: %s does not fit the drawing limits\n", std::string(layout.file).c_str());
            std::exit(1);
        }
        std::string keywords = layout.ornament ? "velq13,ornament" : "velq13";
        for (std::string_view line : layout.lines)
            if (!line.empty()) keywords += "," + std::string(line);
        std::string text = encodeGml(strokes, keywords);
        saveFile(dir + "/" + std::string(layout.file), Bytes(text.begin(), text.end()));
        if (std::getenv("MAKEDATA_VERBOSE")) {
            std::size_t points = 0, most = 0;
            for (const PenStroke& s : strokes) {
                points += s.size();
                most = std::max(most, s.size());
            }
            std::printf("%-16s %2zu strokes, %4zu points (at most %3zu), %.2f s\n", std::string(layout.file).c_str(),
                        strokes.size(), points, most, strokes.back().back().t);
        }
    }
}

} // namespace velq::makedata
