#include "music/module_timeline.h"

#include <algorithm>

namespace velq {

namespace {

void collect(void* context, const SongPosition& position, std::uint8_t value)
{
    static_cast<std::vector<TimedCommand>*>(context)->push_back({position, value});
}

} // namespace

bool readModuleTimeline(const char* path, ModuleTimeline& timeline, std::string& problem, std::int64_t untilMs)
{
    auto song = Song::load(path, problem);
    if (!song) return false;
    song->setDraftQuality(); // the sound is thrown away; only where rows start matters
    timeline.commands.clear();
    timeline.lengthSeconds = song->lengthSeconds();
    std::int64_t endMs = songEndMs(timeline.lengthSeconds);
    if (untilMs >= 0) endMs = std::min(endMs, untilMs);
    song->setSyncCallback(collect, &timeline.commands);
    // A row starting in a millisecond before endMs shows in a slice that ends by endMs.
    std::vector<std::int16_t> scratch(2 * 4096);
    const std::int64_t endFrame = musicFrameAt(endMs);
    while (song->framesRendered() < endFrame) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(4096, endFrame - song->framesRendered()));
        song->render(std::span<std::int16_t>(scratch.data(), 2 * count));
    }
    std::erase_if(timeline.commands, [endMs](const TimedCommand& c) { return c.position.timeMs >= endMs; });
    return true;
}

} // namespace velq
