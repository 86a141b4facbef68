#include "music/module_timeline.h"

#include <algorithm>

namespace velq {

namespace {

void collect(void* context, const SongPosition& position, std::uint8_t value)
{
    static_cast<std::vector<TimedCommand>*>(context)->push_back({position, value});
}

// The command that ends the show; the sync table above this layer gives it its name.
constexpr std::uint8_t endCommand = 0xFF;
// Warnings named one by one; more are counted.
constexpr std::size_t warningsNamed = 3;

} // namespace

bool readModuleTimeline(const char* path, ModuleTimeline& timeline, std::string& problem, std::int64_t untilMs,
                        StopTest stop)
{
    auto song = Song::load(path, problem, stop);
    if (!song) return false;
    song->setDraftQuality(); // the sound is thrown away; only where rows start matters
    if (!walkModuleTimeline(*song, timeline, untilMs, stop)) {
        problem = "reading stopped";
        return false;
    }
    return true;
}

bool walkModuleTimeline(Song& song, ModuleTimeline& timeline, std::int64_t untilMs, StopTest stop)
{
    timeline.commands.clear();
    timeline.lengthSeconds = song.lengthSeconds();
    timeline.anySyncCommand = song.hasSyncCommands();
    timeline.warnings = song.warnings();
    std::int64_t endMs = songEndMs(timeline.lengthSeconds);
    if (untilMs >= 0) endMs = std::min(endMs, untilMs);
    song.setSyncCallback(collect, &timeline.commands);
    // A row starting in a millisecond before endMs shows in a slice that ends by endMs.
    std::vector<std::int16_t> scratch(2 * 4096);
    const std::int64_t endFrame = musicFrameAt(endMs);
    for (int block = 0; song.framesRendered() < endFrame; ++block) {
        // About every three seconds of song: a fraction of a second of work at the most.
        if (stop && block % 32 == 0 && stop()) {
            song.setSyncCallback(nullptr);
            return false;
        }
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(4096, endFrame - song.framesRendered()));
        song.render(std::span<std::int16_t>(scratch.data(), 2 * count));
    }
    song.setSyncCallback(nullptr);
    std::erase_if(timeline.commands, [endMs](const TimedCommand& c) { return c.position.timeMs >= endMs; });
    return true;
}

std::vector<std::string> judgeModule(const ModuleTimeline& timeline, std::string_view endNote)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < std::min(timeline.warnings.size(), warningsNamed); ++i)
        lines.push_back("the player warns about the module: \"" + harmless(timeline.warnings[i]) + "\"");
    if (timeline.warnings.size() > warningsNamed)
        lines.push_back("the player warns about the module " +
                        std::to_string(timeline.warnings.size() - warningsNamed) + " more time(s)");
    if (!timeline.anySyncCommand) return lines;
    const auto end = std::find_if(timeline.commands.begin(), timeline.commands.end(),
                                  [](const TimedCommand& c) { return c.value == endCommand; });
    if (timeline.commands.empty())
        lines.push_back("module plays no Zxx effect (those it holds are in patterns never played): no sync command "
                        "will come; " + std::string(endNote));
    else if (end == timeline.commands.end())
        lines.push_back("module plays " + std::to_string(timeline.commands.size()) +
                        " sync command(s) and never reaches an end command (ZFF): " + std::string(endNote));
    return lines;
}

} // namespace velq
