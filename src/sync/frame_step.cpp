#include "sync/frame_step.h"

#include "display/console.h"
#include "fx/texture_scenes.h"
#include "sync/director.h"

namespace velq {

bool stepFrame(std::int64_t index, std::int32_t t, SyncFeed* feed, FrameSink* sink)
{
    if (feed) feed->feedTo(t);
    setEffectClock(t);
    const bool presented = renderFrame(t);
    if (sink) {
        const DirectorState& d = directorState();
        sink->take({.index = index,
                    .t = t,
                    .events = std::span<const std::uint8_t>(d.taken.data(), static_cast<std::size_t>(d.takenCount)),
                    .cells = cellBuffer,
                    .pixels = ConstCanvasView(canvas, canvasPixels)});
    }
    return presented;
}

} // namespace velq
