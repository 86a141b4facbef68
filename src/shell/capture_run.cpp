#include "shell/capture_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "display/capture.h"
#include "display/cast_writer.h"
#include "display/termination.h"
#include "display/web_export.h"
#include "gml/preview.h"
#include "music/music.h"
#include "shell/assets.h"
#include "shell/clock.h"
#include "shell/show_files.h"
#include "shell/show_session.h"
#include "sync/director.h"
#include "sync/frame_step.h"

namespace velq {

namespace {

constexpr std::int64_t audioBlockFrames = 4096;

// Shows frames, show time, speed and the expected end on standard error, about twice a
// second. The end is reckoned at the frame limit; the end command may come sooner. A standard
// error that is gone (a pipe whose reader quit) stops the line, never the capture.
class Progress {
public:
    explicit Progress(std::int64_t expectedFrames) : expectedFrames_(expectedFrames) {}

    void update(std::int64_t frames, std::int32_t t, bool last)
    {
        if (lost_) return;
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
        const int written =
            std::fprintf(stderr, "\rcapture: %" PRId64 "/%" PRId64 " frames, show time %.2f s, %.1f frames/s, %-20s%s",
                         frames, expectedFrames_, t / 1000.0, rate, end.data(), last ? "\n" : "");
        if (written < 0 || std::fflush(stderr) != 0) lost_ = true;
    }

private:
    std::int64_t expectedFrames_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point shown_ = start_;
    bool lost_ = false;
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

// What a capture covers, in whole milliseconds, so that a length such as 1.92 s does not gain a
// frame by rounding. With --start, frames before it run unseen and unheard, exactly as in a whole
// capture, so that every frame from the first at or after it comes out the same; --seconds
// counts from it. Frame times are 32-bit milliseconds: longer limits are cut to what they count.
struct CaptureSpan {
    std::int64_t firstFrame; // the first frame kept
    std::int64_t audioStart; // the first audio frame kept
    std::int64_t limitMs;    // frames are made while their time is below it
    std::int64_t previewMs;  // the drawing preview's span before the show
};

CaptureSpan captureSpan(const Options& options, bool music)
{
    const std::int64_t startMs = options.startMs.value_or(0);
    const std::int64_t firstFrame = (startMs * options.fps + 999) / 1000;
    return {.firstFrame = firstFrame,
            .audioStart = firstFrame * musicRate / options.fps,
            .limitMs = options.seconds ? startMs + std::llround(std::min(*options.seconds, 2.0e6) * 1000.0)
                       : music         ? std::llround(musicLengthSeconds() * 1000.0) + 1000
                                       : 10000,
            .previewMs = options.previewPath ? std::int64_t{previewDurationMs} : 0};
}

// The module rendered offline up to each frame: the sync callbacks of every row that starts at
// or before the frame's time queue their events, and the sound goes to audio.wav from the
// first frame kept on (--start runs the frames before it unheard).
class ModuleFeed final : public SyncFeed {
public:
    ModuleFeed(bool music, CaptureFiles& files, WebExport* web, std::int64_t audioStart)
        : music_(music), files_(files), web_(web), audioStart_(audioStart)
    {
    }

    void feedTo(std::int32_t t) override { renderTo(musicFrameAt(std::int64_t{t} + 1)); }

    // Renders the module up to audio frame `frame` (exclusive).
    void renderTo(std::int64_t frame)
    {
        while (music_ && musicFramesRendered() < frame) {
            const std::int64_t count = std::min(frame - musicFramesRendered(), audioBlockFrames);
            const std::span<std::int16_t> block(audio_.data(), static_cast<std::size_t>(2 * count));
            const std::int64_t from = musicFramesRendered();
            renderMusic(block);
            const std::int64_t unheard = std::clamp<std::int64_t>(audioStart_ - from, 0, count);
            write(block.subspan(static_cast<std::size_t>(2 * unheard)));
        }
    }

    // Silence for frames with no music beneath them (the drawing preview's).
    void writeSilence(std::int64_t frames)
    {
        std::fill(audio_.begin(), audio_.end(), std::int16_t{0});
        for (std::int64_t written = 0; written < frames;) {
            const std::int64_t count = std::min(frames - written, audioBlockFrames);
            write(std::span<const std::int16_t>(audio_.data(), static_cast<std::size_t>(2 * count)));
            written += count;
        }
    }

private:
    void write(std::span<const std::int16_t> stereo)
    {
        files_.writeAudio(stereo);
        if (web_) web_->writeAudio(stereo);
    }

    bool music_;
    CaptureFiles& files_;
    WebExport* web_;
    std::int64_t audioStart_;
    std::array<std::int16_t, 2 * audioBlockFrames> audio_{}; // the one audio buffer of the run
};

// The frames go to the files, with --web to the page (the drawing preview's too, as the audio
// holds its silence) and, with --cast, the show's to the recording, whose time starts at the
// first frame kept.
class ShowFrameSink final : public FrameSink {
public:
    ShowFrameSink(CaptureFiles& files, WebExport* web, CastWriter* cast, std::int32_t castOriginMs)
        : files_(files), web_(web), cast_(cast), castOrigin_(castOriginMs)
    {
    }
    void take(const ShownFrame& frame) override
    {
        files_.take(frame);
        if (web_) web_->take(frame);
        if (cast_) cast_->writeFrame(frame.cells, frame.t - castOrigin_);
    }
    bool failed() const
    {
        return !files_.problem().empty() || (web_ && !web_->problem().empty()) || (cast_ && !cast_->problem().empty());
    }

private:
    CaptureFiles& files_;
    WebExport* web_;
    CastWriter* cast_;
    std::int32_t castOrigin_;
};

} // namespace

int runCapture(const Options& options)
{
    // A reader of standard error that goes away (2>&1 | head) must not kill the capture halfway
    // through a frame: the failed write is seen, and the files are finished.
    std::signal(SIGPIPE, SIG_IGN);
    // The module first: its length bounds the audio, which decides the form of audio.wav.
    std::string musicProblem; // without music the capture runs on, silent and without sync
    const std::string musicFile = showModulePath(options.dataDir, options.modulePath);
    const bool music = openMusic(musicFile.c_str(), musicProblem);
    reportModuleFaults(musicFile, false);
    reportMusicProblem(musicFile, music, musicProblem);
    const CaptureSpan span = captureSpan(options, music);

    std::string problem;
    auto files = CaptureFiles::open({options.captureDir, options.png, options.canvasDump,
                                     musicFrameAt(span.previewMs + span.limitMs + 1000)},
                                    problem);
    std::unique_ptr<CastWriter> cast;
    if (files && options.cast)
        cast = CastWriter::open((std::filesystem::path(options.captureDir) / "show.cast").string(), windowTitle,
                                castTimestamp(), problem);
    std::unique_ptr<WebExport> web;
    if (files && (!options.cast || cast) && options.web) web = WebExport::open(options.captureDir, options.fps, problem);
    if (!files || (options.cast && !cast) || (options.web && !web)) {
        std::fprintf(stderr, "velq13: %s\n", problem.c_str());
        return 1;
    }
    // Start-up as the live show has it, the drawing preview included: its frames come first,
    // on a virtual clock of their own, with silence beneath them.
    NullConsole screen; // nothing is shown: the frames go to the files
    VirtualClock previewClock(options.fps);
    ShowFrameSink previewSink(*files, web.get(), nullptr, 0);
    const ShowSession session(screen, options.previewPath, previewClock, &previewSink, options.dataDir);
    const std::int64_t previewFrames = files->framesWritten();
    const std::int64_t previewAudio = previewFrames * musicRate / options.fps;
    ModuleFeed feed(music, *files, web.get(), span.audioStart);
    feed.writeSilence(previewAudio);

    // Frame k of the show has t = k * 1000 / fps and is kept from the first frame of --start on.
    ShowFrameSink sink(*files, web.get(), cast.get(), static_cast<std::int32_t>(span.firstFrame * 1000 / options.fps));
    Progress progress(previewFrames + (span.limitMs * options.fps + 999) / 1000);
    std::int64_t frames = 0; // of the show, after the preview's
    std::int32_t t = 0;
    for (std::int64_t k = 0; !terminationRequested() && k * 1000 / options.fps < span.limitMs; ++k) {
        t = static_cast<std::int32_t>(k * 1000 / options.fps);
        stepFrame(previewFrames + k, t, &feed, k < span.firstFrame ? nullptr : &sink);
        frames = k + 1;
        progress.update(previewFrames + frames, t, false);
        if (quitFlag != 0 || sink.failed()) break;
    }
    // The audio spans exactly the captured frames.
    const std::int64_t audioFrames = frames * musicRate / options.fps;
    feed.renderTo(audioFrames);
    const std::int64_t keptAudio = previewAudio + std::max<std::int64_t>(audioFrames - span.audioStart, 0);
    bool finished = files->finish(keptAudio, problem);
    if (cast && !cast->finish(problem)) finished = false;
    if (web && !web->finish(keptAudio, problem)) finished = false;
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
