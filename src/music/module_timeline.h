// A module's sync commands in play order with the song time of their rows, found by playing
// it silently from the start with the row tracking the show itself uses: the times are the
// ones a capture sees.
#pragma once

#include <cstdint>
#include <string>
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
};

// Plays the module at path silently and collects the Zxx of every row that starts before the
// song's end once through, or before untilMs when that comes first (a negative untilMs: no
// such limit). False, with the reason in problem, when the module does not load.
bool readModuleTimeline(const char* path, ModuleTimeline& timeline, std::string& problem, std::int64_t untilMs = -1);

// The millisecond in which a song of lengthSeconds comes to its end (and would start over).
constexpr std::int64_t songEndMs(double lengthSeconds)
{
    return musicMsAt(static_cast<std::int64_t>(lengthSeconds * musicRate + 0.5));
}

} // namespace velq
