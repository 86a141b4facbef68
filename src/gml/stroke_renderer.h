// Redraws a drawing as it stood at a moment of its recording, with a brush whose width
// follows the speed of the hand.
#pragma once

#include <cstdint>

#include "gml/drawing.h"

namespace velq {

// The last smoothed brush weight, truncated. Shared by every call (passes, drawings, frames)
// and never reset, so each pass continues the brush where the previous one left it.
extern std::int32_t brushMemory;

// Draws every segment whose first point was recorded at or before timeMs, mapping a point
// (x, y) to (offsetX + 160*scale*x, offsetY + 100*scale*y). The pen colour is packed
// 0xRRGGBB (bits 24..31 ignored). Brush size is brushFrom at weight 0 and brushTo at weight 1;
// the weights run from 1 to 8, so sizes go beyond brushTo. A null drawing draws nothing.
void drawStrokes(const Drawing* drawing, std::int32_t timeMs, float brushFrom, float brushTo,
                 std::uint32_t color, std::int32_t offsetX, std::int32_t offsetY, float scale);

// Speed of the segment from point j to point j + 1 as both renderers weigh it: the Manhattan
// distance with 160 pixels per unit on both axes, over the duration in seconds, over 50.
// Not a number when the two points share position and time (0 / 0).
float segmentSpeed(const Stroke& stroke, int j);

// The renderer's weight for a segment speed: 8 without movement, 7 for any slower moving
// segment, falling toward 1 as the speed grows. A speed that is not a number (same position
// and same time) counts as no movement and weighs 8.
float strokeWeight(float speed);

// How many strokes of a record and points of a stroke may be read, whatever the counts say.
int usableStrokes(const Drawing& drawing);
int usablePoints(const Stroke& stroke);

// One replay of a drawing: the walk that the show's renderer and the preview share, with the
// rules in which they differ as its settings. Both walk every stroke in order and every
// segment j -> j + 1 in it; a segment is drawn whole once its first point is due; its speed
// is segmentSpeed; the weight is smoothed with the memory left by the segment before it and
// the memory keeps the smoothed weight truncated; the brush is brushFrom + smoothed *
// brushRange; the line maps (x, y) to (offsetX + x * 160 * scale, offsetY + y * 100 * scale).
struct StrokeReplay {
    // The moment shown and the factor that turns a point's recorded seconds into its unit:
    // the show gives seconds and 1, the preview milliseconds and 500 (twice the speed). A
    // segment is due when now >= times[j] * timeScale, compared in double precision.
    float now = 0;
    double timeScale = 1;
    // The weight of a segment speed: strokeWeight (8 still, 1..7 moving) for the show,
    // previewFactor (0 still, capped at 8) for the preview.
    float (*weight)(float speed) = nullptr;
    // The new weight's share of the smoothed one, the memory having the rest: 0.25 for the
    // show, whose brush follows the hand slowly; 0.5 for the preview.
    double newShare = 0.25;
    // The memory this replay smooths with: each has its own, kept across calls.
    std::int32_t* memory = nullptr;
    // The show's brush runs between the style's sizes; the preview's is the smoothed weight
    // times its pulse (brushFrom 0, brushRange the pulse).
    float brushFrom = 0;
    float brushRange = 1;
    // The preview draws at the canvas's own size: no offset, scale 1, which the mapping
    // reproduces exactly (x * 1.0 and 0 + x change no bit that truncation keeps).
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    float scale = 1;
    std::int32_t red = 0;
    std::int32_t green = 0;
    std::int32_t blue = 0;
};

// Draws every due segment of the drawing with the replay's rules.
void replayStrokes(const Drawing& drawing, const StrokeReplay& replay);

} // namespace velq
