#include "shell/capture_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "display/capture.h"
#include "display/termination.h"
#include "fx/texture_scenes.h"
#include "shell/main_loop.h"
#include "shell/show_session.h"
#include "sync/director.h"
#include "sync/music.h"
#include "sync/sync_queue.h"

namespace velq {

namespace {

constexpr std::int64_t audioBlockFrames = 4096;

// Shows frames, show time, speed and the expected end on standard error, about twice a
// second. The end is reckoned at the frame limit; the end command may come sooner.
class Progress {
public:
    explicit Progress(std::int64_t expectedFrames) : expectedFrames_(expectedFrames) {}

    void update(std::int64_t frames, std::int32_t t, bool last)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!last && now - shown_ < std::chrono::milliseconds(500)) return;
        shown_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
        std::array<char, 48> end{};
        if (last)
            std::snprintf(end.data(), end.size(), "done in %.1f s", seconds);
        else if (rate > 0)
            std::snprintf(end.data(), end.size(), "end in about %.0f s",
                          static_cast<double>(std::max<std::int64_t>(expectedFrames_ - frames, 0)) / rate);
        std::fprintf(stderr, "\rcapture: %" PRId64 "/%" PRId64 " frames, show time %.2f s, %.1f frames/s, %-20s%s",
                     frames, expectedFrames_, t / 1000.0, rate, end.data(), last ? "\n" : "");
        std::fflush(stderr);
    }

private:
    std::int64_t expectedFrames_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point shown_ = start_;
};

} // namespace

int runCapture(const Options& options)
{
    std::string problem;
    auto console = CaptureConsole::open({options.captureDir, options.png, options.canvasDump}, problem);
    if (!console) {
        std::fprintf(stderr, "velq13: %s\n", problem.c_str());
        return 1;
    }
    // Start-up as the live show has it, with the module opened for offline rendering.
    const ShowSession session(*console, std::nullopt, nullptr);
    std::string musicProblem; // without music the capture runs on, silent and without sync
    const bool music = openMusic(musicPath, musicProblem);
    // In whole milliseconds, so that a length such as 1.92 s does not gain a frame by rounding.
    // Frame times are 32-bit milliseconds: longer limits are cut to what they can count.
    const std::int64_t limitMs = options.seconds ? std::llround(std::min(*options.seconds, 2.0e6) * 1000.0)
                                 : music         ? std::llround(musicLengthSeconds() * 1000.0) + 1000
                                                 : 10000;

    std::vector<std::int16_t> audio(2 * audioBlockFrames); // the one audio buffer of the run
    auto renderAudioTo = [&](std::int64_t frame) {
        while (music && musicFramesRendered() < frame) {
            const std::int64_t count = std::min(frame - musicFramesRendered(), audioBlockFrames);
            const std::span<std::int16_t> block(audio.data(), static_cast<std::size_t>(2 * count));
            renderMusic(block);
            console->writeAudio(block);
        }
    };

    // Frame k is captured while k * 1000 / fps < limitMs.
    Progress progress((limitMs * options.fps + 999) / 1000);
    std::int64_t frames = 0;
    std::int32_t t = 0;
    for (std::int64_t k = 0;; ++k) {
        const std::int64_t frameTime = k * 1000 / options.fps;
        if (frameTime >= limitMs) break;
        t = static_cast<std::int32_t>(frameTime);
        // Every row that starts at or before t has queued its sync before the frame.
        renderAudioTo(musicFrameAt(frameTime + 1));
        std::array<SyncEvent, syncCapacity> waiting;
        std::array<std::uint8_t, syncCapacity> values{};
        const int count = peekSyncEvents(syncQueue, waiting);
        for (int i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(waiting[static_cast<std::size_t>(i)].value);
        console->beginFrame(k, t, std::span<const std::uint8_t>(values.data(), static_cast<std::size_t>(count)));
        setEffectClock(t);
        renderFrame(t);
        frames = k + 1;
        progress.update(frames, t, false);
        if (quitFlag != 0 || !console->problem().empty() || terminationRequested()) break;
    }
    // The audio spans exactly the captured frames.
    const std::int64_t audioFrames = frames * musicRate / options.fps;
    renderAudioTo(audioFrames);
    const bool finished = console->finish(audioFrames, problem);
    progress.update(frames, t, true);

    if (!finished) {
        std::fprintf(stderr, "velq13: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}

} // namespace velq
