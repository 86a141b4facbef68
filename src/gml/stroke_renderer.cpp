#include "gml/stroke_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "display/canvas.h"
#include "fx/fast_math.h"
#include "gml/brush_line.h"

namespace velq {

std::int32_t brushMemory = 0;

int usableStrokes(const Drawing& drawing)
{
    return std::clamp<std::int32_t>(drawing.strokeCount, 0, maxStrokes);
}

int usablePoints(const Stroke& stroke)
{
    return std::clamp<std::int32_t>(stroke.pointCount, 0, maxPoints);
}

float segmentSpeed(const Stroke& stroke, int j)
{
    const StrokePoint& a = stroke.points[j];
    const StrokePoint& b = stroke.points[j + 1];
    // Both axes with 160, y included: speed is measured in the drawing's own units.
    const float distance = static_cast<float>(std::fabs(160.0 * a.x - 160.0 * b.x) +
                                              std::fabs(160.0 * a.y - 160.0 * b.y));
    const float duration = static_cast<float>(std::fabs(double{stroke.times[j + 1]} - stroke.times[j]));
    return static_cast<float>(double{distance} / duration / 50.0);
}

float strokeWeight(float speed)
{
    // 0 / 0 is a pen that did not move: weigh it like any other still segment.
    const float factor = speed == 0.0f || std::isnan(speed) ? 7.0f : static_cast<float>(7.0 / speed);
    return factor > 7.0f ? 7.0f : static_cast<float>(factor + 1.0);
}

void replayStrokes(const Drawing& drawing, const StrokeReplay& replay)
{
    const int strokes = usableStrokes(drawing);
    BrushPen pen;
    const Pixel colour = makePixel(static_cast<std::uint32_t>(replay.red), static_cast<std::uint32_t>(replay.green),
                                   static_cast<std::uint32_t>(replay.blue));
    // A segment appears whole once its first point is due; a time that is not a number is
    // never later than now.
    const auto due = [&](const Stroke& stroke, int j) { return !(double{replay.now} < stroke.times[j] * replay.timeScale); };
    std::array<float, maxPoints> weights;
    for (int s = 0; s < strokes; ++s) {
        const Stroke& stroke = drawing.strokes[s];
        const int points = usablePoints(stroke);
        // The weights depend on the points alone: all of them first, so that their divisions
        // overlap rather than wait for the line drawn before.
        for (int j = 0; j < points - 1; ++j)
            if (due(stroke, j)) weights[static_cast<std::size_t>(j)] = replay.weight(segmentSpeed(stroke, j));
        for (int j = 0; j < points - 1; ++j) {
            if (!due(stroke, j)) continue;
            const float weight = weights[static_cast<std::size_t>(j)];
            // The memory is an integer in 0..7 for both weights, so the smoothed weight stays
            // below 8.
            const auto smoothed =
                static_cast<float>(replay.newShare * weight + (1.0 - replay.newShare) * *replay.memory);
            *replay.memory = truncateToInt(smoothed);
            setBrushSize(truncateToInt(replay.brushFrom + double{smoothed} * replay.brushRange));
            const StrokePoint& a = stroke.points[j];
            const StrokePoint& b = stroke.points[j + 1];
            // x * 160 * scale, multiplied left to right.
            pen.line(truncateToInt(replay.offsetX + a.x * 160.0 * replay.scale),
                     truncateToInt(replay.offsetY + a.y * 100.0 * replay.scale),
                     truncateToInt(replay.offsetX + b.x * 160.0 * replay.scale),
                     truncateToInt(replay.offsetY + b.y * 100.0 * replay.scale), colour);
        }
    }
}

void drawStrokes(const Drawing* drawing, std::int32_t timeMs, float brushFrom, float brushTo,
                 std::uint32_t color, std::int32_t offsetX, std::int32_t offsetY, float scale)
{
    const float t = static_cast<float>(timeMs / 1000.0);
    if (drawing == nullptr || drawing->strokeCount <= 0) return;
    const StrokeReplay replay{.now = t,
                              .timeScale = 1.0,
                              .weight = strokeWeight,
                              .newShare = 0.25,
                              .memory = &brushMemory,
                              .brushFrom = brushFrom,
                              .brushRange = static_cast<float>(double{brushTo} - brushFrom),
                              .offsetX = offsetX,
                              .offsetY = offsetY,
                              .scale = scale,
                              .red = static_cast<std::int32_t>(color >> 16 & 0xFF),
                              .green = static_cast<std::int32_t>(color >> 8 & 0xFF),
                              .blue = static_cast<std::int32_t>(color & 0xFF)};
    replayStrokes(*drawing, replay);
}

} // namespace velq
