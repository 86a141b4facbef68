#include "shell/start_time.h"

#include <algorithm>

#include "fx/texture_scenes.h"
#include "shell/song_time.h"
#include "sync/director.h"
#include "music/module_timeline.h"
#include "sync/sync_commands.h"
#include "music/sync_queue.h"

namespace velq {

namespace {

constexpr std::int32_t fineStepMs = 20;
constexpr std::int32_t fineSpanMs = 2000;
// Coarse frames before the fine span: keeps the way to any time of a show short.
constexpr std::int32_t coarseFrames = 200;

} // namespace

bool checkStartTime(const std::string& modulePath, std::int32_t startMs, std::string& problem)
{
    ModuleTimeline timeline;
    std::string reason;
    if (!readModuleTimeline(modulePath.c_str(), timeline, reason, startMs)) {
        problem = "--start needs the module " + modulePath + ": " + reason;
        return false;
    }
    const std::int64_t endMs = songEndMs(timeline.lengthSeconds);
    if (startMs >= endMs) {
        problem = "--start " + formatSongTime(startMs) + " is past the end of the module (" + formatSongTime(endMs) + ")";
        return false;
    }
    for (const TimedCommand& c : timeline.commands)
        if (c.value == sync::endShow) {
            problem = "--start " + formatSongTime(startMs) + " is past the end of the show: its end command comes at " +
                      formatSongTime(c.position.timeMs);
            return false;
        }
    return true;
}

void catchUpTo(const std::string& modulePath, std::int32_t startMs)
{
    ModuleTimeline timeline;
    std::string problem;
    if (startMs <= 0 || !readModuleTimeline(modulePath.c_str(), timeline, problem, startMs)) return;
    const UnseenFrames unseen;
    const std::int32_t fineFrom = std::max(0, startMs - fineSpanMs);
    const std::int32_t coarseStep = std::max(fineStepMs, fineFrom / coarseFrames);
    std::size_t next = 0; // the first command not yet queued
    auto frame = [&](std::int32_t t) {
        while (next < timeline.commands.size() && timeline.commands[next].position.timeMs <= t) {
            const TimedCommand& c = timeline.commands[next];
            SyncEvent event{c.value, c.position.timeMs, c.position.order, c.position.pattern, c.position.row};
            if (!pushSyncEvent(event)) break; // the queue is full: the rest go with the next frame
            ++next;
        }
        setEffectClock(t);
        renderFrame(t);
    };
    for (std::int32_t t = 0; t < startMs;) {
        frame(t);
        // Closing bars shrink by the frame's length and stop where a frame leaves them: they
        // need frames as short as the live show's to stop where they would there.
        const bool fine = t >= fineFrom || directorState().letterbox < 0.0f;
        t = fine ? t + fineStepMs : std::min(t + coarseStep, fineFrom);
    }
    // Commands a full queue held back still go in, before the show goes on.
    while (next < timeline.commands.size()) frame(startMs - 1);
}

} // namespace velq
