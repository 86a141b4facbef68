#include "shell/song_time.h"

#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>

namespace velq {

namespace {

constexpr std::int64_t longestMs = 24LL * 3600 * 1000;

// A run of one to nine decimal digits, and nothing else.
std::optional<std::int64_t> digits(std::string_view text)
{
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int32_t> parseSongTime(std::string_view text)
{
    std::int64_t ms = 0;
    if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
        std::string_view decimals = text.substr(dot + 1);
        if (decimals.empty() || decimals.size() > 3) return std::nullopt;
        const auto fraction = digits(decimals);
        if (!fraction) return std::nullopt;
        ms = *fraction;
        for (std::size_t i = decimals.size(); i < 3; ++i) ms *= 10;
        text = text.substr(0, dot);
    }
    std::int64_t seconds = 0;
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        const auto minutes = digits(text.substr(0, colon));
        const std::string_view secondsText = text.substr(colon + 1);
        const auto within = digits(secondsText);
        if (!minutes || !within || secondsText.size() != 2 || *within >= 60) return std::nullopt;
        seconds = *minutes * 60 + *within;
    } else {
        const auto whole = digits(text);
        if (!whole) return std::nullopt;
        seconds = *whole;
    }
    ms += seconds * 1000;
    if (ms > longestMs) return std::nullopt;
    return static_cast<std::int32_t>(ms);
}

std::string formatSongTime(std::int64_t ms)
{
    if (ms < 0) ms = 0;
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 60000, ms / 1000 % 60, ms % 1000);
    return text.data();
}

} // namespace velq
