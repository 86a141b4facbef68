#include "shell/timeline.h"

#include <optional>

#include "music/module_timeline.h"
#include "shell/song_time.h"
#include "sync/sync_commands.h"

namespace velq {

int printTimeline(const std::string& modulePath, std::FILE* out, std::FILE* err)
{
    ModuleTimeline timeline;
    std::string problem;
    if (!readModuleTimeline(modulePath.c_str(), timeline, problem)) {
        std::fprintf(err, "velq13: %s: %s\n", modulePath.c_str(), problem.c_str());
        return 1;
    }
    std::optional<TimedCommand> end;
    for (const TimedCommand& c : timeline.commands) {
        std::string meaning = sync::describeCommand(c.value);
        if (meaning == "ignored") meaning = "ignored by the show";
        if (end && c.position.timeMs > end->position.timeMs) meaning += " (after the end command: never reached)";
        std::fprintf(out, "%s  p%02d r%02d  Z%02X  %s\n", formatSongTime(c.position.timeMs).c_str(), c.position.pattern,
                     c.position.row, c.value, meaning.c_str());
        if (!end && c.value == sync::endShow) end = c;
    }
    const std::int64_t lengthMs = songEndMs(timeline.lengthSeconds);
    std::fprintf(out, "%zu sync commands; the song lasts %s once through\n", timeline.commands.size(),
                 formatSongTime(lengthMs).c_str());
    if (end)
        std::fprintf(out, "end command ZFF at %s (p%02d r%02d): the show ends with the frame that takes it\n",
                     formatSongTime(end->position.timeMs).c_str(), end->position.pattern, end->position.row);
    else
        std::fprintf(out, "no end command (ZFF): the live show plays the module round and round; a capture stops "
                          "one second after its end\n");
    return 0;
}

} // namespace velq
