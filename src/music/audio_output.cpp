#include "music/audio_output.h"

#include "music/pulse_output.h"

#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include <SDL2/SDL.h>
#include <cstdlib>
#include <string_view>
#include <fcntl.h>
#include <unistd.h>

namespace velq {

namespace {

// About 46 ms a buffer: each callback finds the mixer's caches cold, so fewer, longer ones cost
// less (a third less CPU than 23 ms buffers); the picture follows the ear whatever the latency.
constexpr int deviceBufferFrames = 2048;
constexpr int pacedBlockFrames = 1024;
// The paced thread wakes this often and keeps this much song rendered ahead of its clock, so
// the sync of a row is queued before the row is due: a wake late by up to 30 ms still finds the
// ear behind what was rendered. Each wake costs a context switch; nobody hears this thread.
constexpr auto pacedWake = std::chrono::milliseconds(30);
constexpr std::int64_t pacedAheadFrames = musicRate * 60 / 1000;
// Further behind than this, the paced thread was stopped (or starved): it plays on from where
// it was instead of rendering the missed time at once.
constexpr std::int64_t pacedStallFrames = musicRate / 5;

bool initTried = false; // the sound system is opened once, until closeSoundDevice
bool deviceReady = false;
bool serverWanted = false; // the sound server is tried before SDL's device
std::unique_ptr<PulseOutput> server;
std::string noDevice; // why the sound system did not open, for every later call
SDL_AudioDeviceID device = 0;
std::thread pacedThread;
std::atomic<bool> pacedRunning{false};
std::atomic<bool> pacedPaused{false};
// Only the paced thread touches it; the output is thrown away.
std::array<std::int16_t, 2 * pacedBlockFrames> pacedScratch;

// Sends standard error to /dev/null while the sound libraries probe for devices: ALSA writes
// its complaints there, which would land on the show's terminal.
class QuietStandardError {
public:
    QuietStandardError()
    {
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStandardError()
    {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

// Where the ear is on the device SDL plays to. SDL says nothing of its latency: a callback is
// taken to come when the device has one buffer left to play, and the ear moves on at the
// sample rate from there. `anchor` is the heard frame at the monotonic clock's zero, so one
// atomic number carries it from the audio thread.
std::atomic<double> deviceAnchor{0.0};
std::atomic<std::int64_t> deviceHanded{-1}; // frames handed out before the last callback

double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void deviceCallback(void* userdata, Uint8* stream, int length)
{
    auto* song = static_cast<Song*>(userdata);
    const std::int64_t before = song->framesRendered();
    deviceAnchor.store(static_cast<double>(before - deviceBufferFrames) - secondsNow() * musicRate,
                       std::memory_order_relaxed);
    deviceHanded.store(before, std::memory_order_release);
    song->render(std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(length) / 2));
}

// The paced thread's clock: the song frame at a point of the monotonic clock, moved on when
// a stop or a pause held the thread. Read by the main thread, so behind a lock; the thread takes
// it about thirty times a second.
struct PacedEar {
    std::mutex lock;
    std::chrono::steady_clock::time_point origin;
    std::int64_t originFrame = 0;
    bool running = false;
};
PacedEar pacedEar;
// What the paced thread has rendered: the ear is never ahead of it, even in the moment after a
// stop (SIGSTOP) before the thread has seen the time it missed.
std::atomic<std::int64_t> pacedRendered{0};

std::int64_t pacedFrameAt(std::chrono::steady_clock::time_point now)
{
    using namespace std::chrono;
    return pacedEar.originFrame + duration_cast<microseconds>(now - pacedEar.origin).count() * musicRate / 1'000'000;
}

// Renders the song as real time passes, a little ahead of its clock, about thirty times a
// second.
void pacedLoop(Song* song)
{
    using namespace std::chrono;
    {
        const std::lock_guard hold(pacedEar.lock);
        pacedEar.origin = steady_clock::now();
        pacedEar.originFrame = song->framesRendered();
        pacedEar.running = true;
        pacedRendered.store(song->framesRendered(), std::memory_order_release);
    }
    bool wasPaused = false;
    while (pacedRunning.load(std::memory_order_acquire)) {
        const bool paused = pacedPaused.load(std::memory_order_acquire);
        const auto now = steady_clock::now();
        std::int64_t target = 0;
        {
            const std::lock_guard hold(pacedEar.lock);
            const std::int64_t heard = pacedFrameAt(now);
            const std::int64_t lead = song->framesRendered() - heard;
            // Paused or back from a pause: the ear is where the song was left. Back from a stop
            // the thread did not see coming: where the ear was, its lead behind what was rendered.
            if (paused || wasPaused) {
                // Held: the first time, where the ear was; after that, still there.
                if (pacedEar.running) pacedEar.originFrame = std::min(heard, song->framesRendered());
                pacedEar.origin = now;
            } else if (lead < -pacedStallFrames) {
                pacedEar.origin = now;
                pacedEar.originFrame = song->framesRendered() - pacedAheadFrames;
            }
            pacedEar.running = !paused;
            target = pacedFrameAt(now) + pacedAheadFrames;
        }
        wasPaused = paused;
        while (!paused && song->framesRendered() < target) {
            const std::int64_t count = std::min<std::int64_t>(target - song->framesRendered(), pacedBlockFrames);
            song->render(std::span<std::int16_t>(pacedScratch.data(), static_cast<std::size_t>(2 * count)));
        }
        pacedRendered.store(song->framesRendered(), std::memory_order_release);
        std::this_thread::sleep_for(pacedWake);
    }
    const std::lock_guard hold(pacedEar.lock);
    pacedEar.running = false;
}

bool useServer()
{
    // SDL_AUDIODRIVER naming another driver asks for SDL's output (tests use its dummy device).
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return !driver || std::string_view(driver) == "pulseaudio" || std::string_view(driver) == "pulse";
}

} // namespace

bool initSoundDevice(std::string& problem)
{
    if (!initTried) {
        initTried = true;
        QuietStandardError quiet;
        serverWanted = useServer();
        deviceReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!deviceReady) noDevice = std::string("no sound device: ") + SDL_GetError();
    }
    if (!deviceReady) problem = noDevice;
    return deviceReady;
}

bool startAudioOutput(Song& song, bool useDevice, std::string& problem)
{
    stopAudioOutput();
    if (useDevice && deviceReady && serverWanted) {
        std::string noServer; // SDL's device is tried next
        QuietStandardError quiet;
        server = PulseOutput::open(song, noServer);
        if (server) return true;
    }
    if (useDevice && deviceReady && SDL_WasInit(SDL_INIT_AUDIO) != 0) {
        SDL_AudioSpec want{};
        want.freq = musicRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = deviceBufferFrames;
        want.callback = deviceCallback;
        want.userdata = &song;
        SDL_AudioSpec have{};
        deviceHanded.store(-1);
        {
            QuietStandardError quiet;
            device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0); // SDL converts if it must
        }
        if (device != 0) {
            SDL_PauseAudioDevice(device, 0);
            return true;
        }
    }
    // Nobody hears the paced thread's sound: the cheapest mixing does, at about half the work,
    // and the rows start where they would.
    song.setDraftQuality();
    try {
        pacedPaused.store(false);
        pacedRunning.store(true, std::memory_order_release);
        pacedThread = std::thread(pacedLoop, &song);
    } catch (const std::exception& e) {
        pacedRunning.store(false);
        problem = std::string("cannot start the playback thread: ") + e.what();
        return false;
    }
    return true;
}

void stopAudioOutput()
{
    server.reset(); // returns once its thread has ended
    if (device != 0) {
        SDL_CloseAudioDevice(device); // returns once the callback has finished
        device = 0;
    }
    if (pacedThread.joinable()) {
        pacedRunning.store(false, std::memory_order_release);
        pacedThread.join();
    }
}

void closeSoundDevice()
{
    stopAudioOutput();
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    deviceReady = false;
    initTried = false;
}

bool audioOutputPaced() { return pacedThread.joinable(); }

bool heardSongFrame(std::int64_t& frame)
{
    if (server) return server->heardFrame(frame);
    if (device != 0) {
        const std::int64_t handed = deviceHanded.load(std::memory_order_acquire);
        if (handed < 0) return false;
        const double heard = deviceAnchor.load(std::memory_order_relaxed) + secondsNow() * musicRate;
        frame = std::min(static_cast<std::int64_t>(heard), handed);
        return true;
    }
    if (pacedThread.joinable()) {
        const std::lock_guard hold(pacedEar.lock);
        if (!pacedEar.running && !pacedPaused.load()) return false;
        frame = pacedEar.running ? pacedFrameAt(std::chrono::steady_clock::now()) : pacedEar.originFrame;
        frame = std::min(frame, pacedRendered.load(std::memory_order_acquire));
        return true;
    }
    return false;
}

void pauseAudioOutput(bool paused)
{
    if (server) server->pause(paused);
    if (device != 0) SDL_PauseAudioDevice(device, paused ? 1 : 0);
    pacedPaused.store(paused, std::memory_order_release);
}

} // namespace velq
