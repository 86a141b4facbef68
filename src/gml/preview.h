// Replays a GML drawing named on the command line for 16 seconds before the show, at twice
// its recorded speed, light grey on black, with a brush that follows the hand and pulses.
#pragma once

#include <cstdint>

#include "gml/drawing.h"

namespace velq {

// The preview's own smoothed brush weight, truncated; separate from the show's brushMemory.
extern std::int32_t previewBrushMemory;

constexpr std::uint32_t previewDurationMs = 16000;

// Milliseconds from a monotonic counter that may wrap; the program passes its clock, tests a
// scripted one.
using TickSource = std::uint32_t (*)();

// Asked before every frame of the preview and after a load error: true ends the preview at once.
// The program passes its keyboard's test for Esc, Ctrl-C and termination signals.
using StopTest = bool (*)();

// Reads the file into a record of its own and replays it; returns after 16 seconds of ticks.
// When the file is not found, afterLoadError runs before the replay (the program waits for a
// key there, with the loader's message on screen).
// Returns false when stopRequested said to stop (then nothing more is drawn), true otherwise.
// Keys are only looked at through stopRequested: the program ends on Esc and drops the rest.
bool previewDrawing(const char* path, TickSource ticks, void (*afterLoadError)() = nullptr,
                    StopTest stopRequested = nullptr);

// The replay loop over a record already read: a cleared, redrawn and presented canvas per
// frame until 16 seconds (an unsigned tick difference, so a wrapping counter does no harm),
// or until stopRequested says to stop before a frame (then returns false).
bool replayDrawing(const Drawing& drawing, TickSource ticks, StopTest stopRequested = nullptr);

// One frame of the replay elapsedMs into it: clears the canvas and draws what is due.
void drawPreviewFrame(const Drawing& drawing, std::int32_t elapsedMs);

// The preview's weight for a segment speed: 0 without movement (a speed that is not a
// number, same position and same time, counts as none), else 8 / speed capped at 8.
float previewFactor(float speed);

} // namespace velq
