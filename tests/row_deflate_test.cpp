// The frames' own deflate: whatever the bytes, zlib inflates its stream back to them, and the
// stream stays within the room the encoder leaves for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "display/row_deflate.h"

namespace {

using namespace velq;
using Bytes = std::vector<std::uint8_t>;

// The geometry of the PNG frames: rows of a filter byte and 320 bytes, four bytes a cell,
// eight rows a band.
constexpr std::size_t rowBytes = 321;
constexpr std::size_t bandRows = 8;

Bytes randomBytes(std::size_t size, unsigned seed, unsigned alphabet = 256)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % alphabet);
    return bytes;
}

// Rows drawn the way the frames are: cells of a few four-byte patterns, each row often the
// one above it or the band above's, filter bytes first.
Bytes frameLikeRows(unsigned seed)
{
    std::mt19937 random(seed);
    Bytes rows(rowBytes * 400);
    for (std::size_t row = 0; row < 400; ++row) {
        for (std::size_t cell = 0; cell < 80; ++cell) {
            std::uint8_t* at = &rows[row * rowBytes + 1 + cell * 4];
            const unsigned pick = random() % 10;
            if (row > 0 && pick < 4) std::copy_n(at - rowBytes, 4, at);
            else if (row >= bandRows && pick < 6) std::copy_n(at - bandRows * rowBytes, 4, at);
            else if (cell > 0 && pick < 8) std::copy_n(at - 4, 4, at);
            else for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(random() % 3 * 0x11);
        }
    }
    return rows;
}

// Code lengths past deflate's 15 bits unless the coder limits them: byte i about 1.6^i times,
// in a random order so that few of them form matches.
Bytes skewedBytes()
{
    Bytes bytes;
    double count = 1;
    for (int symbol = 0; symbol < 30; ++symbol, count *= 1.6)
        bytes.insert(bytes.end(), static_cast<std::size_t>(count), static_cast<std::uint8_t>(symbol * 7));
    std::shuffle(bytes.begin(), bytes.end(), std::mt19937(5));
    return bytes;
}

// The same 64 bytes twice, 40000 bytes apart: further back than deflate reaches.
Bytes farRepeat()
{
    Bytes bytes = randomBytes(41000, 9);
    std::copy_n(bytes.begin() + 100, 64, bytes.begin() + 40100);
    return bytes;
}

TEST(RowDeflateTest, InflatesBackToTheBytes)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"one byte", Bytes{7}},
        {"shorter than a match", Bytes{1, 2, 3}},
        {"shorter than a compare", Bytes{5, 5, 5, 5, 5, 5, 5}},
        {"blank frame", Bytes(rowBytes * 400, 0)},
        {"a run of one cell", [] {
             Bytes b(rowBytes * 40);
             for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i % 4 == 0 ? 0x12 : 0x34);
             return b;
         }()},
        {"frame-like rows", frameLikeRows(1)},
        {"frame-like rows again", frameLikeRows(2)},
        {"not whole rows", [] {
             Bytes b = frameLikeRows(3);
             b.resize(12345);
             return b;
         }()},
        {"random bytes", randomBytes(rowBytes * 400, 3)},
        {"random of four values", randomBytes(rowBytes * 100, 4, 4)},
        {"skewed counts", skewedBytes()},
        {"a repeat out of reach", farRepeat()},
    };
    RowDeflate deflate(rowBytes, 4);
    for (const Case& c : cases) {
        Bytes out(RowDeflate::bound(c.bytes.size()));
        const std::size_t length = deflate.compress(c.bytes, out.data());
        ASSERT_GT(length, 6u) << c.name;
        ASSERT_LE(length, out.size()) << c.name;
        EXPECT_EQ(out[0], 0x78) << c.name;
        EXPECT_EQ((out[0] << 8 | out[1]) % 31, 0) << c.name;
        Bytes back(c.bytes.size() + 1);
        uLongf backLength = back.size();
        ASSERT_EQ(uncompress(back.data(), &backLength, out.data(), length), Z_OK) << c.name;
        back.resize(backLength);
        EXPECT_TRUE(back == c.bytes) << c.name;
    }
}

} // namespace
