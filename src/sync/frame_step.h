// One frame of the show, whatever drives it (Quake's Host_Frame is the model): the live show,
// the capture and the catch-up to --start all make their frames here, and differ only in the
// time they give, how the sync events reach the queue and where the frame goes.
#pragma once

#include <cstdint>

#include "display/frame_flow.h"

namespace velq {

// Puts the sync events due by a frame's time into the queue before the frame: the capture
// renders the module up to it, the catch-up queues the module's commands up to it. Live, the
// player's thread queues them itself and no feed is given.
class SyncFeed {
public:
    virtual ~SyncFeed() = default;
    virtual void feedTo(std::int32_t t) = 0;
};

// The frame at t milliseconds of show time: feed, effect clock, the director's renderFrame
// (which takes the queued events, composes and presents the frame), then the sink, when one is
// given, gets the frame with the sync values taken. Returns what presenting returned.
bool stepFrame(std::int64_t index, std::int32_t t, SyncFeed* feed, FrameSink* sink);

} // namespace velq
