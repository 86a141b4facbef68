// Any bytes as the show's module: loaded as the player loads a file (its rows and Zxx cells
// indexed), walked silently for a moment as the timeline and the start-up check walk it,
// and judged. Nothing may crash, and the commands found are in play order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "music/module_timeline.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The player allocates about a megabyte for every module it opens, in many blocks.
// AddressSanitizer's quarantine keeps each freed one mapped, and at a module a millisecond the
// target then spends most of its time in page faults and in recording where each block came
// from (under 500 runs a second instead of over 1,000). Without the quarantine a use after free
// is still found while the memory has not been handed out again; a crash's input, run again
// with ASAN_OPTIONS=malloc_context_size=30, shows where its blocks were made and freed.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0:malloc_context_size=0"; }
#endif
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string problem;
    const auto song = velq::Song::loadFromMemory({reinterpret_cast<const char*>(data), size}, problem);
    if (!song) {
        if (problem.empty()) __builtin_trap();
        return 0;
    }
    // A song may last hours; a tenth of a second walks the same code (rows of a fast tempo last
    // ten milliseconds).
    velq::ModuleTimeline timeline;
    if (!velq::walkModuleTimeline(*song, timeline, 100)) __builtin_trap();
    std::int32_t last = 0;
    for (const velq::TimedCommand& c : timeline.commands) {
        if (c.position.timeMs < last || c.position.timeMs >= 100) __builtin_trap();
        last = c.position.timeMs;
    }
    (void)velq::judgeModule(timeline, "");
    return 0;
}
