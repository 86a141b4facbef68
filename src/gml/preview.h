// Replays a GML drawing named on the command line for 16 seconds before the show, at twice
// its recorded speed, light grey on black, with a brush that follows the hand and pulses.
#pragma once

#include <cstdint>

#include "display/frame_flow.h"
#include "gml/drawing.h"
#include "io/files.h"

namespace velq {

// The preview's own smoothed brush weight, truncated; separate from the show's brushMemory.
extern std::int32_t previewBrushMemory;

constexpr std::uint32_t previewDurationMs = 16000;

// stopRequested (see StopTest) is asked while the file is read, before every frame of the
// preview and after a load error: true ends the preview at once.

// Reads the file into a record of its own and replays it (see replayDrawing). When the file is
// not found, afterLoadError runs before the replay (the program waits for a key there, with the
// loader's message on screen).
// Returns false when stopRequested said to stop (then nothing more is drawn), true otherwise.
// Keys are only looked at through stopRequested and the clock's wait: the program ends on Esc
// and drops the rest.
bool previewDrawing(const char* path, FrameClock& clock, void (*afterLoadError)() = nullptr,
                    StopTest stopRequested = nullptr, FrameSink* sink = nullptr);

// The replay loop over a record already read: frames at the clock's times (milliseconds since
// the preview began) until 16 seconds, each cleared, redrawn, presented and handed to the sink
// when one is given; false as soon as stopRequested says to stop before a frame. The clock
// paces it: live, at the show's frame rate.
bool replayDrawing(const Drawing& drawing, FrameClock& clock, StopTest stopRequested = nullptr,
                   FrameSink* sink = nullptr);

// One frame of the replay elapsedMs into it: clears the canvas and draws what is due.
void drawPreviewFrame(const Drawing& drawing, std::int32_t elapsedMs);

// The preview's weight for a segment speed: 0 without movement (a speed that is not a
// number, same position and same time, counts as none), else 8 / speed capped at 8.
float previewFactor(float speed);

} // namespace velq
