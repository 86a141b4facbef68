#include "music/music.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "music/audio_output.h"
#include "music/sync_queue.h"

namespace velq {

namespace {

// Set once the sound device has been initialised; that happens at most once per process, and
// not at all while muted.
bool soundReady = false;
// The loaded module, none at start and after release.
std::unique_ptr<Song> currentSong;
bool musicMuted = false;
// Whether currentSong is being played live (rendered by the output) or offline (by the caller).
bool playingLive = false;

} // namespace

void onSyncCallback(void*, const SongPosition& position, std::uint8_t parameter)
{
    SyncEvent event;
    event.value = parameter;
    event.songTimeMs = position.timeMs;
    event.order = position.order;
    event.pattern = position.pattern;
    event.row = position.row;
    event.songFrame = position.frame;
    pushSyncEvent(event); // a full queue drops it, unreported
}

bool startMusic(const char* path, std::string& problem)
{
    std::int32_t startedMs = 0;
    return startMusicAt(path, 0, startedMs, problem);
}

bool startMusicAt(const char* path, std::int32_t fromMs, std::int32_t& startedMs, std::string& problem)
{
    // Without a sound device (or muted) the paced thread plays instead: no device is no
    // failure, so its reason is not kept.
    if (!soundReady && !musicMuted) {
        std::string noDevice;
        initSoundDevice(noDevice);
        soundReady = true;
    }
    stopMusic();
    currentSong = Song::load(path, problem);
    if (!currentSong) return false;
    startedMs = 0;
    if (fromMs > 0) startedMs = static_cast<std::int32_t>(std::lround(currentSong->seek(fromMs / 1000.0) * 1000.0));
    // The callback is in place before the first row plays.
    currentSong->setSyncCallback(onSyncCallback);
    if (!startAudioOutput(*currentSong, !musicMuted, problem)) {
        stopMusic();
        return false;
    }
    playingLive = true;
    return true;
}

void stopMusic()
{
    if (playingLive) stopAudioOutput();
    playingLive = false;
    currentSong.reset();
}

void setMusicMuted(bool muted) { musicMuted = muted; }

bool musicHeardMs(std::int32_t& ms)
{
    std::int64_t frame = 0;
    if (!playingLive || !heardSongFrame(frame)) return false;
    ms = static_cast<std::int32_t>(musicMsAt(std::max<std::int64_t>(frame, 0)));
    return true;
}

void pauseMusic(bool paused)
{
    if (playingLive) pauseAudioOutput(paused);
}

bool openMusic(const char* path, std::string& problem)
{
    stopMusic();
    currentSong = Song::load(path, problem);
    if (!currentSong) return false;
    currentSong->setSyncCallback(onSyncCallback);
    return true;
}

bool renderMusic(std::span<std::int16_t> stereo)
{
    if (!currentSong || playingLive) return false;
    currentSong->render(stereo);
    return true;
}

std::int64_t musicFramesRendered() { return currentSong ? currentSong->framesRendered() : 0; }

double musicLengthSeconds() { return currentSong ? currentSong->lengthSeconds() : 0.0; }

bool musicHasSyncCommands() { return currentSong && currentSong->hasSyncCommands(); }

} // namespace velq
