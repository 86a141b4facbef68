#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "shell/song_time.h"

namespace velq {
namespace {

TEST(SongTimeTest, ParsesSecondsAndMinutes)
{
    const std::pair<std::string_view, std::optional<std::int32_t>> cases[] = {
        {"0", 0},           {"15", 15000},        {"90.5", 90500},      {"0.001", 1},
        {"1:30", 90000},    {"2:31.2", 151200},   {"0:15.360", 15360},  {"12:00", 720000},
        {"150:00", 9000000},
        // Not times: empty parts, too many decimals, a second field that is not 00 to 59,
        // signs, spaces, letters, beyond a day.
        {"", std::nullopt},     {".5", std::nullopt},     {"5.", std::nullopt},    {"1.2345", std::nullopt},
        {"1:5", std::nullopt},  {"1:60", std::nullopt},   {":30", std::nullopt},   {"1:30:00", std::nullopt},
        {"-5", std::nullopt},   {"+5", std::nullopt},     {" 5", std::nullopt},    {"5s", std::nullopt},
        {"1e3", std::nullopt},  {"99999999", std::nullopt}, {"1:2x", std::nullopt},
    };
    for (const auto& [text, ms] : cases) EXPECT_EQ(parseSongTime(text), ms) << text;
}

TEST(SongTimeTest, FormatsAsMinutesSecondsMilliseconds)
{
    EXPECT_EQ(formatSongTime(0), "0:00.000");
    EXPECT_EQ(formatSongTime(15360), "0:15.360");
    EXPECT_EQ(formatSongTime(153600), "2:33.600");
    EXPECT_EQ(formatSongTime(3600001), "60:00.001");
    for (const std::int32_t ms : {0, 7, 59999, 60000, 151200}) EXPECT_EQ(parseSongTime(formatSongTime(ms)), ms);
}

} // namespace
} // namespace velq
