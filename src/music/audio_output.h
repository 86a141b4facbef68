// Live output for the module player: the sound server through its own API (which reports the
// latency to the ear), else the sound device through SDL2 audio, or, without either (or when
// muted), a thread of its own that renders the song paced by the clock and discards the sound,
// so that the sync still arrives on time. Each says which song frame is being heard.
#pragma once

#include <cstdint>
#include <string>

#include "music/module_player.h"

namespace velq {

// Opens the sound system once; false, with the sound system's reason in problem (the same on
// every later call), when there is no sound server or device to play on. SDL_AUDIODRIVER set to
// another driver than pulseaudio asks for SDL's output, not the server's. Prints nothing (the sound
// libraries' own complaints are kept off the terminal).
bool initSoundDevice(std::string& problem);
// Stops playback and shuts the sound system down; the next initSoundDevice opens it afresh
// (so a test can choose the driver whatever ran before it).
void closeSoundDevice();
// Starts song playing on the sound device (when useDevice and one opens) or on the paced
// thread; false, with the reason in problem, only when neither could start. song must
// outlive stopAudioOutput.
bool startAudioOutput(Song& song, bool useDevice, std::string& problem);
// Stops playback and waits until the song is no longer being rendered.
void stopAudioOutput();
// Whether the last start fell back to the paced thread.
bool audioOutputPaced();
// The song frame being heard now, as the output reports it: frames handed to it less those
// still queued in the library, the server and the device, interpolated on the monotonic clock
// between reports. The paced thread's is its own clock. False when nothing plays, or before
// the output has said where it stands.
bool heardSongFrame(std::int64_t& frame);
// Holds the music where it is heard (a stopped program) and plays on from there.
void pauseAudioOutput(bool paused);

} // namespace velq
