// Song times as people write them: on the command line (--start) and in the timeline.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velq {

// "90", "90.5", "1:30", "1:30.250": whole seconds or m:ss, with up to three decimals. The
// time in milliseconds, or nothing for any other text (and for times beyond 24 hours).
std::optional<std::int32_t> parseSongTime(std::string_view text);
// m:ss.mmm, the minutes as many digits as they need.
std::string formatSongTime(std::int64_t ms);

} // namespace velq
