// The capture's WAV header in its plain, reserved and RF64 forms, checked field by field at
// the sizes where the forms change (no 4 GiB file needed).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/wav_header.h"

namespace velq {
namespace {

std::uint64_t le(const std::vector<std::uint8_t>& h, std::size_t at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | h[at + static_cast<std::size_t>(i)];
    return v;
}

std::string tag(const std::vector<std::uint8_t>& h, std::size_t at)
{
    return std::string(h.begin() + static_cast<std::ptrdiff_t>(at), h.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

// The fmt chunk and data chunk header, wherever they start.
void expectFormatAndData(const std::vector<std::uint8_t>& h, std::size_t fmt, std::uint64_t dataField)
{
    EXPECT_EQ(tag(h, fmt), "fmt ");
    EXPECT_EQ(le(h, fmt + 4, 4), 16u);
    EXPECT_EQ(le(h, fmt + 8, 2), 1u); // PCM
    EXPECT_EQ(le(h, fmt + 10, 2), 2u);
    EXPECT_EQ(le(h, fmt + 12, 4), 44100u);
    EXPECT_EQ(le(h, fmt + 16, 4), 44100u * 4);
    EXPECT_EQ(le(h, fmt + 20, 2), 4u);
    EXPECT_EQ(le(h, fmt + 22, 2), 16u);
    EXPECT_EQ(tag(h, fmt + 24), "data");
    EXPECT_EQ(le(h, fmt + 28, 4), dataField);
}

TEST(WavHeader, PlainFormUpToWhatItsSizesHold)
{
    const std::uint64_t largest = 0xFFFFFFFFull - 36;
    for (const std::uint64_t data : {std::uint64_t{0}, std::uint64_t{4}, largest - 3}) {
        const auto h = wavHeader(data, false);
        ASSERT_EQ(h.size(), wavHeaderSize) << data;
        EXPECT_EQ(tag(h, 0), "RIFF");
        EXPECT_EQ(le(h, 4, 4), 36 + data);
        EXPECT_EQ(tag(h, 8), "WAVE");
        expectFormatAndData(h, 12, data);
    }
    EXPECT_TRUE(fitsPlainWav(largest));
    EXPECT_FALSE(fitsPlainWav(largest + 1));
    EXPECT_TRUE(wavHeader(largest + 4, false).empty()) << "too long for the plain form: refused, never wrapped";
}

TEST(WavHeader, LongFormIsRiffWithJunkUntilTheSizesNeedRf64)
{
    // 72 bytes of header follow the RIFF size field: the last size RIFF can hold.
    const std::uint64_t lastRiff = 0xFFFFFFFFull - 72;
    const struct {
        std::uint64_t data;
        bool rf64;
    } cases[] = {{0, false}, {lastRiff, false}, {lastRiff + 4, true}, {6ull * 3600 * 44100 * 4 * 2, true}};
    for (const auto& test : cases) {
        const auto h = wavHeader(test.data, true);
        ASSERT_EQ(h.size(), longWavHeaderSize) << test.data;
        EXPECT_EQ(tag(h, 0), test.rf64 ? "RF64" : "RIFF");
        EXPECT_EQ(le(h, 4, 4), test.rf64 ? 0xFFFFFFFFu : 72 + test.data);
        EXPECT_EQ(tag(h, 8), "WAVE");
        EXPECT_EQ(tag(h, 12), test.rf64 ? "ds64" : "JUNK");
        EXPECT_EQ(le(h, 16, 4), 28u);
        EXPECT_EQ(le(h, 20, 8), test.rf64 ? 72 + test.data : 0);
        EXPECT_EQ(le(h, 28, 8), test.rf64 ? test.data : 0);
        EXPECT_EQ(le(h, 36, 8), test.rf64 ? test.data / 4 : 0); // sample frames
        EXPECT_EQ(le(h, 44, 4), 0u);
        expectFormatAndData(h, 48, test.rf64 ? 0xFFFFFFFFu : test.data);
    }
}

} // namespace
} // namespace velq
