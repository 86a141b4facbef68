#include "shell/capture_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "display/capture.h"
#include "display/cast_writer.h"
#include "display/termination.h"
#include "fx/texture_scenes.h"
#include "shell/main_loop.h"
#include "shell/show_session.h"
#include "shell/start_time.h"
#include "sync/director.h"
#include "sync/music.h"
#include "sync/sync_queue.h"

namespace velq {

namespace {

constexpr std::int64_t audioBlockFrames = 4096;

// Shows frames, show time and speed on standard error, about twice a second.
class Progress {
public:
    void update(std::int64_t frames, std::int32_t t, bool last)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!last && now - shown_ < std::chrono::milliseconds(500)) return;
        shown_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        std::fprintf(stderr, "\rcapture: %" PRId64 " frames, show time %.2f s, %.1f frames/s%s", frames, t / 1000.0,
                     seconds > 0 ? static_cast<double>(frames) / seconds : 0.0, last ? "\n" : "");
        std::fflush(stderr);
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point shown_ = start_;
};

// The recording's timestamp: now, or SOURCE_DATE_EPOCH when set, for captures that must come
// out the same byte for byte.
std::int64_t castTimestamp()
{
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const long long value = std::strtoll(epoch, &end, 10);
        if (*epoch && *end == '\0') return value;
    }
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace

int runCapture(const Options& options)
{
    std::string problem;
    auto console = CaptureConsole::open({options.captureDir, options.png, options.canvasDump}, problem);
    if (!console) {
        std::fprintf(stderr, "velq13: %s\n", problem.c_str());
        return 1;
    }
    std::unique_ptr<CastWriter> cast;
    if (options.cast) {
        cast = CastWriter::open((std::filesystem::path(options.captureDir) / "show.cast").string(), windowTitle,
                                castTimestamp(), problem);
        if (!cast) {
            std::fprintf(stderr, "velq13: %s\n", problem.c_str());
            return 1;
        }
    }
    // Start-up as the live show has it, with the module opened for offline rendering.
    const ShowSession session(*console, std::nullopt, nullptr);
    std::string musicProblem; // without music the capture runs on, silent and without sync
    const bool music = openMusic(showModulePath().c_str(), musicProblem);
    // In whole milliseconds, so that a length such as 1.92 s does not gain a frame by rounding.
    // Frame times are 32-bit milliseconds: longer limits are cut to what they can count.
    // With --start, frames before it run unseen and unheard, exactly as in a whole capture, so
    // that every frame from the first at or after it comes out the same; --seconds counts from it.
    const std::int64_t startMs = options.startMs.value_or(0);
    const std::int64_t firstFrame = (startMs * options.fps + 999) / 1000;
    const std::int64_t audioStart = firstFrame * musicRate / options.fps;
    const std::int64_t limitMs = options.seconds ? startMs + std::llround(std::min(*options.seconds, 2.0e6) * 1000.0)
                                 : music         ? std::llround(musicLengthSeconds() * 1000.0) + 1000
                                                 : 10000;

    std::vector<std::int16_t> audio(2 * audioBlockFrames); // the one audio buffer of the run
    auto renderAudioTo = [&](std::int64_t frame) {
        while (music && musicFramesRendered() < frame) {
            const std::int64_t count = std::min(frame - musicFramesRendered(), audioBlockFrames);
            const std::span<std::int16_t> block(audio.data(), static_cast<std::size_t>(2 * count));
            const std::int64_t from = musicFramesRendered();
            renderMusic(block);
            const std::int64_t unheard = std::clamp<std::int64_t>(audioStart - from, 0, count);
            console->writeAudio(block.subspan(static_cast<std::size_t>(2 * unheard)));
        }
    };

    Progress progress;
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
        setEffectClock(t);
        if (k < firstFrame) {
            const UnseenFrames unseen;
            renderFrame(t);
        } else {
            console->beginFrame(k, t, std::span<const std::uint8_t>(values.data(), static_cast<std::size_t>(count)));
            renderFrame(t);
            if (cast) cast->writeFrame(cellBuffer, t - firstFrame * 1000 / options.fps);
        }
        frames = k + 1;
        progress.update(frames, t, false);
        if (quitFlag != 0 || !console->problem().empty() || (cast && !cast->problem().empty()) ||
            terminationRequested())
            break;
    }
    // The audio spans exactly the captured frames.
    const std::int64_t audioFrames = frames * musicRate / options.fps;
    renderAudioTo(audioFrames);
    bool finished = console->finish(std::max<std::int64_t>(audioFrames - audioStart, 0), problem);
    if (cast && !cast->finish(problem)) finished = false;
    progress.update(frames, t, true);

    if (!finished) {
        std::fprintf(stderr, "velq13: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}

} // namespace velq
