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
#include "gml/preview.h"
#include "shell/assets.h"
#include "shell/data_folder.h"
#include "shell/main_loop.h"
#include "shell/show_session.h"
#include "shell/start_time.h"
#include "sync/director.h"
#include "music/music.h"
#include "music/sync_queue.h"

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

// The preview's clock in a capture: the console's virtual one, ended early by a termination
// request so that the capture stops at once.
std::uint32_t capturePreviewTicks()
{
    if (terminationRequested()) return previewDurationMs;
    return static_cast<CaptureConsole*>(outputHandle)->previewTicks();
}

int runCapture(const Options& options)
{
    // The module first: its length bounds the audio, which decides the form of audio.wav.
    std::string musicProblem; // without music the capture runs on, silent and without sync
    const std::string musicFile = showModulePath(options);
    const bool music = openMusic(musicFile.c_str(), musicProblem);
    reportMusicProblem(musicFile, music, musicProblem);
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
    const std::int64_t previewMs = options.previewPath ? previewDurationMs : 0;

    std::string problem;
    auto console = CaptureConsole::open(
        {options.captureDir, options.png, options.canvasDump, options.fps, musicFrameAt(previewMs + limitMs + 1000)},
        problem);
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
    // Start-up as the live show has it, the drawing preview included: its frames come first,
    // on the console's virtual clock, with silence beneath them.
    const ShowSession session(*console, options.previewPath, capturePreviewTicks, options.dataDir);
    const std::int64_t previewFrames = console->framesWritten();
    const std::int64_t previewAudio = previewFrames * musicRate / options.fps;

    std::vector<std::int16_t> audio(2 * audioBlockFrames); // the one audio buffer of the run
    for (std::int64_t written = 0; written < previewAudio;) {
        const std::int64_t count = std::min(previewAudio - written, audioBlockFrames);
        console->writeAudio(std::span<const std::int16_t>(audio.data(), static_cast<std::size_t>(2 * count)));
        written += count;
    }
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

    // Frame k of the show is captured while k * 1000 / fps < limitMs; the preview's come first.
    Progress progress(previewFrames + (limitMs * options.fps + 999) / 1000);
    std::int64_t frames = 0; // of the show, after the preview's
    std::int32_t t = 0;
    for (std::int64_t k = 0; !terminationRequested(); ++k) {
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
            console->beginFrame(previewFrames + k, t, std::span<const std::uint8_t>(values.data(), static_cast<std::size_t>(count)));
            renderFrame(t);
            if (cast) cast->writeFrame(cellBuffer, t - firstFrame * 1000 / options.fps);
        }
        frames = k + 1;
        progress.update(previewFrames + frames, t, false);
        if (quitFlag != 0 || !console->problem().empty() || (cast && !cast->problem().empty())) break;
    }
    // The audio spans exactly the captured frames.
    const std::int64_t audioFrames = frames * musicRate / options.fps;
    renderAudioTo(audioFrames);
    bool finished = console->finish(previewAudio + std::max<std::int64_t>(audioFrames - audioStart, 0), problem);
    if (cast && !cast->finish(problem)) finished = false;
    progress.update(previewFrames + frames, t, true);

    if (!finished) {
        std::fprintf(stderr, "velq13: %s\n", problem.c_str());
        return 1;
    }
    // A partial capture must not pass for a whole one: the files hold the frames before N.
    if (const int signal = terminationSignal(); signal != 0) {
        std::fprintf(stderr, "velq13: capture interrupted at frame %" PRId64 "; the files hold the frames before it\n",
                     previewFrames + frames);
        return 128 + signal;
    }
    return 0;
}

} // namespace velq
