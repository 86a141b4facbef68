#pragma once

#include <chrono>
#include <cstdint>

namespace velq {

// Milliseconds from a monotonic clock, as a wrapping unsigned 32-bit count: take differences
// as unsigned 32-bit values and a wrap does no harm.
std::uint32_t tickCount();

// Frame times at a fixed rate on the monotonic clock, for a loop that sleeps between frames.
// A frame that starts late moves the schedule on rather than bunching frames to catch up, so
// no second ever holds more than the rate's frames.
class FramePacer {
public:
    explicit FramePacer(int framesPerSecond);
    // Marks the start of a frame now and schedules the next one.
    void frameStarted();
    // Milliseconds, rounded up, until the next frame is due; 0 when it is due.
    int millisecondsToNextFrame() const;

private:
    std::chrono::steady_clock::duration period_;
    std::chrono::steady_clock::time_point next_;
};

} // namespace velq
