// Music playback: the module plays, and every Zxx effect becomes a sync event.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "music/module_player.h"

namespace velq {

// Loads the module and starts it playing; false, with the reason in problem, on any failure
// (nothing is printed; a loaded module is released).
bool startMusic(const char* path, std::string& problem);
// The same, starting at the first row at or after fromMs of song time; startedMs is where
// that row starts, the song time playback goes on from.
bool startMusicAt(const char* path, std::int32_t fromMs, std::int32_t& startedMs, std::string& problem);
// Stops playback and releases the module, if one is loaded.
void stopMusic();
// Without sound output the module still runs, paced by the clock, so sync arrives on time.
void setMusicMuted(bool muted);
// The song time being heard now, in milliseconds (the song's own count, loops included): what
// the output has played to the ear, latency included. False when no music plays live, or
// before the output has said where it stands.
bool musicHeardMs(std::int32_t& ms);
// Holds the music where it is heard while the program is stopped, and plays on from there.
void pauseMusic(bool paused);
// The player's Zxx callback: queues the parameter with the song position of its row.
void onSyncCallback(void* context, const SongPosition& position, std::uint8_t parameter);

// Offline playback (capture, tests): loads the module as startMusic does but plays nothing;
// the caller renders it in step on its own thread. False, with the reason in problem, when
// the module cannot be loaded.
bool openMusic(const char* path, std::string& problem);
// Renders the next stereo.size() / 2 frames of the loaded song (44100 Hz, 16-bit, left and
// right interleaved), making the sync callbacks of the rows that start in them. False when no
// song is loaded offline.
bool renderMusic(std::span<std::int16_t> stereo);
std::int64_t musicFramesRendered();
// The loaded song's length once through, in seconds; 0 without one.
double musicLengthSeconds();
// Whether the loaded song holds any Zxx effect; false without one.
bool musicHasSyncCommands();

} // namespace velq
