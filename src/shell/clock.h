#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "display/frame_flow.h"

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

// The live loops' clock: frames at most framesPerSecond a second on the monotonic clock, each
// at originMs plus the milliseconds since the first frame. Between frames it sleeps in the wait
// for keys: Esc sets quitFlag there (other keys are dropped), so a loop that tests quitFlag
// ends within a frame.
class PacedClock final : public FrameClock {
public:
    PacedClock(int framesPerSecond, std::int32_t originMs);
    std::int32_t startFrame() override;
    void waitForNextFrame() override;
    // The same wait, ended sooner when earlier(), asked again after every key or wake, gives
    // fewer milliseconds than the pace does (at most the pace's).
    void waitForNextFrame(const std::function<int()>& earlier);

private:
    FramePacer pacer_;
    std::int32_t origin_;
    std::uint32_t start_ = 0;
    bool started_ = false;
};

// The live show's clock with music: each frame's time is the song time being heard then (the
// sound output's report, latency included), never going back; until the output first says
// where it stands, the song's start. Paced like PacedClock, but a frame comes early when a sync
// command becomes due before the next one would (a flash shows with its note, not up to a frame
// later); the frame after it keeps the pace, so no second holds more frames than the rate.
// Without music it is the wall clock from originMs, as PacedClock.
class HeardClock final : public FrameClock {
public:
    using HeardTime = bool (*)(std::int32_t& ms);
    // nextDue gives the song time of the next command waiting to be heard, false for none.
    HeardClock(int framesPerSecond, std::int32_t originMs, HeardTime heard, HeardTime nextDue = nullptr);
    std::int32_t startFrame() override;
    void waitForNextFrame() override;

private:
    PacedClock paced_;
    HeardTime heard_;
    HeardTime nextDue_;
    std::int32_t last_;
};

// A capture's clock: frame k shows k * 1000 / fps milliseconds, and no time passes between.
class VirtualClock final : public FrameClock {
public:
    explicit VirtualClock(int framesPerSecond) : fps_(framesPerSecond > 0 ? framesPerSecond : 1) {}
    std::int32_t startFrame() override { return static_cast<std::int32_t>(frame_ * 1000 / fps_); }
    void waitForNextFrame() override { ++frame_; }

private:
    std::int64_t fps_;
    std::int64_t frame_ = 0;
};

} // namespace velq
