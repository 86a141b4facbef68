#include "shell/start_time.h"

#include <algorithm>

#include "music/module_timeline.h"
#include "music/sync_queue.h"
#include "shell/song_time.h"
#include "sync/director.h"
#include "sync/frame_step.h"
#include "sync/sync_commands.h"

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

namespace {

// The module's commands, queued in play order up to each frame's time. A full queue holds the
// rest back for the next frame: none is dropped.
class TimelineFeed final : public SyncFeed {
public:
    explicit TimelineFeed(const std::vector<TimedCommand>& commands) : commands_(commands) {}
    void feedTo(std::int32_t t) override
    {
        while (next_ < commands_.size() && commands_[next_].position.timeMs <= t) {
            const TimedCommand& c = commands_[next_];
            if (!pushSyncEvent({c.value, c.position.timeMs, c.position.order, c.position.pattern, c.position.row, c.position.frame})) break;
            ++next_;
        }
    }
    bool done() const { return next_ == commands_.size(); }

private:
    const std::vector<TimedCommand>& commands_;
    std::size_t next_ = 0; // the first command not yet queued
};

} // namespace

void catchUpTo(const std::string& modulePath, std::int32_t startMs)
{
    ModuleTimeline timeline;
    std::string problem;
    if (startMs <= 0 || !readModuleTimeline(modulePath.c_str(), timeline, problem, startMs)) return;
    const UnseenFrames unseen;
    TimelineFeed feed(timeline.commands);
    const std::int32_t fineFrom = std::max(0, startMs - fineSpanMs);
    const std::int32_t coarseStep = std::max(fineStepMs, fineFrom / coarseFrames);
    std::int64_t frame = 0;
    for (std::int32_t t = 0; t < startMs; ++frame) {
        stepFrame(frame, t, &feed, nullptr);
        // Closing bars shrink by the frame's length and stop where a frame leaves them: they
        // need frames as short as the live show's to stop where they would there.
        const bool fine = t >= fineFrom || directorState().letterbox < 0.0f;
        t = fine ? t + fineStepMs : std::min(t + coarseStep, fineFrom);
    }
    // Commands a full queue held back still go in, before the show goes on.
    while (!feed.done()) stepFrame(frame++, startMs - 1, &feed, nullptr);
}

} // namespace velq
