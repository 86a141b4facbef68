// --start TIME: whether the show can begin there, and how the director gets there.
#pragma once

#include <cstdint>
#include <string>

#include "display/console.h"

namespace velq {

// While one lives, frames are composed as usual but presented to nobody: the director's state
// moves on, the console sees nothing.
class UnseenFrames {
public:
    UnseenFrames() : shown_(outputHandle) { outputHandle = &nobody_; }
    ~UnseenFrames() { outputHandle = shown_; }
    UnseenFrames(const UnseenFrames&) = delete;
    UnseenFrames& operator=(const UnseenFrames&) = delete;

private:
    NullConsole nobody_;
    Console* shown_;
};

// Whether the show can begin at startMs of song time: false, with why in problem, when the
// module does not load, startMs is at or past the song's end, or the end command comes first.
bool checkStartTime(const std::string& modulePath, std::int32_t startMs, std::string& problem);

// The live show's way to startMs: runs frames before it unseen, with every sync command of
// the rows that start before startMs going through the queue in play order, so the director
// stands as it would at startMs. Commands are never dropped for a full queue: they wait for
// the next frame. Frames come every 20 ms in the last two seconds (where timed effects still
// run) and while the letterbox closes, coarser elsewhere. Does nothing if the module does not load.
void catchUpTo(const std::string& modulePath, std::int32_t startMs);

} // namespace velq
