// A module's sync commands in play order with the song time of their rows, found by playing
// it silently from the start with the row tracking the show itself uses: the times are the
// ones a capture sees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "music/module_player.h"

namespace velq {

struct TimedCommand {
    SongPosition position; // where the row stood, its start in song time
    std::uint8_t value = 0;
};

struct ModuleTimeline {
    std::vector<TimedCommand> commands;
    double lengthSeconds = 0; // the song once through
    bool anySyncCommand = false;       // whether any pattern holds a Zxx, played or not
    std::vector<std::string> warnings; // what the player said while loading (see Song::warnings)
};

// Plays the module at path silently and collects the Zxx of every row that starts before the
// song's end once through, or before untilMs when that comes first (a negative untilMs: no
// such limit). False, with the reason in problem, when the module does not load, or when stop
// (asked while the file is read and between blocks of the walk) says to stop.
bool readModuleTimeline(const char* path, ModuleTimeline& timeline, std::string& problem, std::int64_t untilMs = -1,
                        StopTest stop = nullptr);
// The same walk over a song already loaded, from where it stands, at the quality it was given
// (setDraftQuality makes a long walk cheaper, but costs milliseconds itself); false when stopped.
bool walkModuleTimeline(Song& song, ModuleTimeline& timeline, std::int64_t untilMs = -1, StopTest stop = nullptr);

// What a module does for the show, judged by what plays rather than by what its patterns
// hold: one line each (without the path) for the player's warnings, and for a module whose
// played rows hold no sync command or never reach the end command (ZFF), so that the show
// will not end by itself (endNote says what ends it then). Empty for a module the show can
// use as it is, or one with no Zxx anywhere (said by the caller in its own words).
std::vector<std::string> judgeModule(const ModuleTimeline& timeline, std::string_view endNote);

// The millisecond in which a song of lengthSeconds comes to its end (and would start over).
constexpr std::int64_t songEndMs(double lengthSeconds)
{
    return musicMsAt(static_cast<std::int64_t>(lengthSeconds * musicRate + 0.5));
}

} // namespace velq
