// The two seams of every frame loop: a clock says when frames are and what time they show, a
// sink keeps what a frame made. The live show, the capture, the catch-up to --start and the
// drawing preview differ only in the clock and sink they are given.
#pragma once

#include <cstdint>
#include <span>

#include "display/canvas.h"
#include "display/cell_converter.h"

namespace velq {

// What one frame made, as presented: its number in the run, its time, the sync values the
// director took in it (none for frames without sync), the cells and the canvas they came from.
struct ShownFrame {
    std::int64_t index = 0;
    std::int32_t t = 0;
    std::span<const std::uint8_t> events;
    const CellBuffer& cells;
    ConstCanvasView pixels;
};

// Keeps frames: the capture's files, its terminal recording. A sink that fails remembers the
// first problem itself (see the writers' problem()); a frame loop asks between frames.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void take(const ShownFrame& frame) = 0;
};

// Where a loop's frame times come from. Live: the wall clock (or the sound being heard), paced
// at a frame rate; captured: a virtual clock that steps one frame at a time.
class FrameClock {
public:
    virtual ~FrameClock() = default;
    // Marks the start of a frame and returns its time in milliseconds on the loop's own scale
    // (the song's, or since the loop began).
    virtual std::int32_t startFrame() = 0;
    // Returns when the next frame is due. Live, the wait watches the keys, so Esc still ends
    // the loop within a frame; a virtual clock only steps on.
    virtual void waitForNextFrame() = 0;
};

} // namespace velq
