// Sound through the PulseAudio server's own API (PipeWire's pulse server speaks it too): the one
// output here that says how much of what was handed to it is still queued in the library, the
// server and the device, so the show can follow the music as it is heard, at any latency.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "music/module_player.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace velq {

class PulseOutput {
public:
    // Connects to the user's sound server and starts song playing on a stream of its own,
    // rendered on the server connection's thread. Nothing, with the reason in problem, when no
    // server answers or the stream cannot start. Prints nothing.
    static std::unique_ptr<PulseOutput> open(Song& song, std::string& problem);
    ~PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // The song frame being heard now (the server's report, interpolated between reports on its
    // clock); false until the server has said where its stream stands.
    bool heardFrame(std::int64_t& frame);
    // Holds the stream where it stands (and plays on from there): nothing queued is lost.
    void pause(bool paused);

    struct Token {
        explicit Token() = default;
    };
    explicit PulseOutput(Token) {}

private:
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);

    Song* song_ = nullptr;
    std::int64_t firstFrame_ = 0; // the song frame the stream's first byte holds
    bool started_ = false;        // playback asked to start, whatever the server prebuffers
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
};

} // namespace velq
