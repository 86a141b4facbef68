#include "shell/clock.h"

#include <algorithm>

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

} // namespace velq
