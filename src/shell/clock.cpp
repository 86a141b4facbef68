#include "shell/clock.h"

#include <algorithm>
#include <limits>

#include "display/console.h"
#include "shell/keyboard.h"
#include "sync/director.h"

namespace velq {

std::uint32_t tickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

FramePacer::FramePacer(int framesPerSecond)
    : period_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)) /
              std::max(framesPerSecond, 1)),
      next_(std::chrono::steady_clock::now())
{
}

void FramePacer::frameStarted()
{
    const auto now = std::chrono::steady_clock::now();
    // On time, the next frame is one period after this one was due; late, one period from now.
    next_ = std::max(next_, now - period_ / 2) + period_;
}

int FramePacer::millisecondsToNextFrame() const
{
    using namespace std::chrono;
    const auto left = ceil<milliseconds>(next_ - steady_clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

PacedClock::PacedClock(int framesPerSecond, std::int32_t originMs) : pacer_(framesPerSecond), origin_(originMs) {}

std::int32_t PacedClock::startFrame()
{
    pacer_.frameStarted();
    const std::uint32_t now = tickCount();
    if (!started_) {
        start_ = now;
        started_ = true;
    }
    return static_cast<std::int32_t>(origin_ + (now - start_));
}

void PacedClock::waitForNextFrame() { waitForNextFrame({}); }

void PacedClock::waitForNextFrame(const std::function<int()>& earlier)
{
    const auto left = [&] {
        const int paced = pacer_.millisecondsToNextFrame();
        return earlier ? std::clamp(earlier(), 0, paced) : paced;
    };
    // Keys are looked at once a frame at least, even when the frame ran late and waits not at all.
    int ms = left();
    do {
        if (waitForFrameDue(ms) && readKey() == keyEscape) quitFlag = 1;
        ms = left();
    } while (quitFlag == 0 && ms > 0);
}

HeardClock::HeardClock(int framesPerSecond, std::int32_t originMs, HeardTime heard, HeardTime nextDue)
    : paced_(framesPerSecond, originMs), heard_(heard), nextDue_(nextDue), last_(originMs)
{
}

void HeardClock::waitForNextFrame()
{
    if (!heard_ || !nextDue_) return paced_.waitForNextFrame();
    // Milliseconds until the next waiting command is heard; none waiting, the pace decides.
    paced_.waitForNextFrame([this] {
        std::int32_t due = 0, heard = 0;
        if (!nextDue_(due) || !heard_(heard)) return std::numeric_limits<int>::max();
        return due - heard;
    });
}

std::int32_t HeardClock::startFrame()
{
    const std::int32_t wall = paced_.startFrame();
    if (!heard_) return wall;
    std::int32_t ms = 0;
    if (heard_(ms)) last_ = std::max(last_, ms);
    return last_;
}

} // namespace velq
