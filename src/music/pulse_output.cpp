#include "music/pulse_output.h"

#include <algorithm>
#include <span>

#include <pulse/pulseaudio.h>

namespace velq {

namespace {

// What the show asks of the server: about 40 ms queued, as SDL's two buffers of 1024 frames
// gave. PULSE_LATENCY_MSEC (read by the library) overrides it; the clock follows either way.
constexpr pa_usec_t wantedLatencyUs = 40'000;

// Holds the connection thread's lock for a scope.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// Waits on the connection's thread until `progress` says ready (1) or failed (-1); 0 waits on.
template <typename Progress>
bool waitUntilReady(pa_threaded_mainloop* loop, Progress progress)
{
    for (int state = progress(); ; state = progress()) {
        if (state != 0) return state > 0;
        pa_threaded_mainloop_wait(loop);
    }
}

} // namespace

void PulseOutput::onContextState(pa_context*, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->loop_, 0);
}

void PulseOutput::onStreamState(pa_stream*, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->loop_, 0);
}

// On the connection's thread, whenever the server wants more: the song is rendered straight
// into the library's buffer.
void PulseOutput::onWrite(pa_stream* stream, std::size_t bytes, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    constexpr std::size_t frameBytes = 4; // 16-bit stereo
    while (bytes >= frameBytes) {
        void* data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data || size < frameBytes) return;
        const std::size_t frames = std::min(size, bytes) / frameBytes;
        out->song_->render(std::span<std::int16_t>(static_cast<std::int16_t*>(data), 2 * frames));
        if (pa_stream_write(stream, data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        bytes -= frames * frameBytes;
    }
    // The server may ask for less than it waits for before it starts: start with what it has.
    if (!out->started_) {
        out->started_ = true;
        if (pa_operation* op = pa_stream_trigger(stream, nullptr, nullptr)) pa_operation_unref(op);
    }
}

std::unique_ptr<PulseOutput> PulseOutput::open(Song& song, std::string& problem)
{
    auto out = std::make_unique<PulseOutput>(Token{});
    out->song_ = &song;
    out->loop_ = pa_threaded_mainloop_new();
    if (!out->loop_) {
        problem = "cannot start the sound server's connection";
        return nullptr;
    }
    out->context_ = pa_context_new(pa_threaded_mainloop_get_api(out->loop_), "velq13");
    if (!out->context_ || pa_threaded_mainloop_start(out->loop_) < 0) {
        problem = "cannot start the sound server's connection";
        return nullptr;
    }
    LoopLock lock(out->loop_);
    pa_context_set_state_callback(out->context_, onContextState, out.get());
    // No server of our own: one that is not running is no sound server to play on.
    if (pa_context_connect(out->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        problem = std::string("no sound server: ") + pa_strerror(pa_context_errno(out->context_));
        return nullptr;
    }
    const bool connected = waitUntilReady(out->loop_, [&] {
        const pa_context_state_t state = pa_context_get_state(out->context_);
        return state == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(state) ? 0 : -1;
    });
    if (!connected) {
        problem = std::string("no sound server: ") + pa_strerror(pa_context_errno(out->context_));
        return nullptr;
    }
    const pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(musicRate), 2};
    out->stream_ = pa_stream_new(out->context_, "velq13", &spec, nullptr);
    if (!out->stream_) {
        problem = std::string("cannot open a sound stream: ") + pa_strerror(pa_context_errno(out->context_));
        return nullptr;
    }
    out->firstFrame_ = song.framesRendered();
    pa_stream_set_state_callback(out->stream_, onStreamState, out.get());
    pa_stream_set_write_callback(out->stream_, onWrite, out.get());
    const auto minusOne = static_cast<std::uint32_t>(-1);
    const pa_buffer_attr buffer{minusOne, static_cast<std::uint32_t>(pa_usec_to_bytes(wantedLatencyUs, &spec)), minusOne,
                                minusOne, minusOne};
    // Timing reports kept fresh and interpolated in between, so the time asked for each frame
    // is the sample being heard then, never going back.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(out->stream_, nullptr, &buffer, flags, nullptr, nullptr) < 0) {
        problem = std::string("cannot play on the sound server: ") + pa_strerror(pa_context_errno(out->context_));
        return nullptr;
    }
    const bool playing = waitUntilReady(out->loop_, [&] {
        const pa_stream_state_t state = pa_stream_get_state(out->stream_);
        return state == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(state) ? 0 : -1;
    });
    if (!playing) {
        problem = std::string("cannot play on the sound server: ") + pa_strerror(pa_context_errno(out->context_));
        return nullptr;
    }
    return out;
}

PulseOutput::~PulseOutput()
{
    if (loop_) {
        {
            LoopLock lock(loop_);
            if (stream_) {
                pa_stream_set_write_callback(stream_, nullptr, nullptr);
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
            }
            if (context_) {
                pa_context_set_state_callback(context_, nullptr, nullptr);
                pa_context_disconnect(context_);
            }
        }
        // Returns once the connection's thread has ended: no callback runs after this.
        pa_threaded_mainloop_stop(loop_);
        if (context_) pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
    }
}

bool PulseOutput::heardFrame(std::int64_t& frame)
{
    LoopLock lock(loop_);
    pa_usec_t played = 0;
    if (!stream_ || pa_stream_get_time(stream_, &played) < 0) return false;
    // Never beyond what was handed over: before its start, or starved, the server's clock may
    // run on over nothing.
    frame = std::min(firstFrame_ + static_cast<std::int64_t>(played * static_cast<pa_usec_t>(musicRate) / 1'000'000),
                     song_->framesRendered());
    return true;
}

void PulseOutput::pause(bool paused)
{
    LoopLock lock(loop_);
    if (!stream_) return;
    // Waited for: the program stops right after, and a request still queued here would never
    // reach the server.
    const auto done = [](pa_stream*, int, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); };
    pa_operation* op = pa_stream_cork(stream_, paused ? 1 : 0, done, loop_);
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(op);
}

} // namespace velq
