// The web page's data: show.js read back with readers of the test's own (base64, zlib's raw
// inflate, the chunk layout), so the cells the page draws are checked against the frames taken,
// and the music file against what a player needs to trim it exactly.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "display/web_export.h"
#include "process_helpers.h"

namespace velq {
namespace {

std::vector<std::uint8_t> fromBase64(const std::string& text)
{
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        bits = bits << 6 | static_cast<std::uint32_t>(digits.find(c));
        if ((count += 6) >= 8) bytes.push_back(static_cast<std::uint8_t>(bits >> (count -= 8)));
    }
    return bytes;
}

std::vector<std::uint8_t> inflateRaw(const std::vector<std::uint8_t>& packed)
{
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
    std::vector<std::uint8_t> out(64 << 20);
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

// The frames of one chunk, as the page reads them: blank cells, then each frame's bitmap
// picks the cells whose glyph and attribute come next.
std::vector<CellBuffer> readChunk(const std::vector<std::uint8_t>& bytes, int frames)
{
    constexpr std::size_t maskBytes = consoleCells / 8;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < frames * maskBytes; ++i) changed += static_cast<std::size_t>(__builtin_popcount(bytes[i]));
    EXPECT_EQ(bytes.size(), frames * maskBytes + 2 * changed);
    std::size_t glyph = frames * maskBytes, attribute = glyph + changed;
    CellBuffer cells{};
    std::vector<CellBuffer> out;
    for (int f = 0; f < frames && attribute <= bytes.size(); ++f) {
        for (std::size_t i = 0; i < consoleCells; ++i)
            if (bytes[f * maskBytes + i / 8] & (0x80 >> (i % 8)))
                cells[i] = {bytes[glyph++], bytes[attribute++]};
        out.push_back(cells);
    }
    return out;
}

// Frames that exercise the packing: blank cells (nothing to send in a chunk's first frame),
// no change, one cell at either end, every cell, a glyph alone, an attribute alone.
std::vector<CellBuffer> sampleFrames(int count)
{
    std::mt19937 random(7);
    std::vector<CellBuffer> frames;
    CellBuffer cells{};
    for (int f = 0; f < count; ++f) {
        switch (f % 6) {
        case 0: break;
        case 1: cells[0] = {'8', 0x1F}; cells[consoleCells - 1] = {'b', 0xE0}; break;
        case 2: for (Cell& cell : cells) cell = {glyphTable[random() % 16], static_cast<std::uint16_t>(random() % 256)}; break;
        case 3: cells[17].character = '/'; break;
        case 4: cells[18].attributes ^= 0x80; break;
        case 5: cells = {}; break;
        }
        frames.push_back(cells);
    }
    return frames;
}

TEST(WebExportTest, ChunksGiveBackEveryFrame)
{
    const std::vector<CellBuffer> frames = sampleFrames(24);
    // A chunk starts anywhere in the sequence: its first frame stands on its own.
    for (const std::size_t first : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
        CellChunkPacker packer;
        for (std::size_t f = first; f < frames.size(); ++f) packer.add(frames[f]);
        const auto count = static_cast<int>(frames.size() - first);
        EXPECT_EQ(packer.frames(), count);
        const std::vector<CellBuffer> read = readChunk(packer.take(), count);
        EXPECT_TRUE(std::equal(read.begin(), read.end(), frames.begin() + static_cast<std::ptrdiff_t>(first),
                               frames.end()))
            << "from frame " << first;
        EXPECT_EQ(packer.frames(), 0);
    }
}

TEST(WebExportTest, WritesThePageItsCellsAndMusic)
{
    const TempDir dir;
    std::string problem;
    auto web = WebExport::open(dir.path().string(), 50, problem);
    ASSERT_TRUE(web) << problem;
    const std::vector<CellBuffer> frames = sampleFrames(webChunkFrames + 7);
    const std::array<std::uint32_t, canvasPixels> canvas{};
    for (std::size_t f = 0; f < frames.size(); ++f)
        web->take({.index = static_cast<std::int64_t>(f), .t = static_cast<std::int32_t>(20 * f), .events = {},
                   .cells = frames[f], .pixels = ConstCanvasView(canvas)});
    // More audio than the span: the music is cut where audio.wav ends.
    const std::vector<std::int16_t> tone(2 * 50000, 1000);
    web->writeAudio(tone);
    ASSERT_TRUE(web->finish(44100, problem)) << problem;

    const std::string script = readFile(dir.path() / "web" / "show.js");
    ASSERT_TRUE(script.starts_with("velqShow({\"fps\": 50, \"frames\": 507, \"chunkFrames\": 500,")) << script.substr(0, 80);
    std::vector<CellBuffer> read;
    for (std::size_t at = script.find("\"chunks\": [") + 11; (at = script.find('"', at)) != std::string::npos;) {
        const std::size_t end = script.find('"', at + 1);
        const auto frameCount = static_cast<int>(std::min<std::size_t>(webChunkFrames, frames.size() - read.size()));
        const std::vector<CellBuffer> chunk = readChunk(inflateRaw(fromBase64(script.substr(at + 1, end - at - 1))), frameCount);
        read.insert(read.end(), chunk.begin(), chunk.end());
        at = end + 1;
    }
    EXPECT_EQ(read, frames);
    EXPECT_NE(readFile(dir.path() / "web" / "index.html").find("<script src=\"show.js\">"), std::string::npos);

    // An MP3 whose first frame is LAME's Info tag (MPEG-1 layer III, stereo: after 32 bytes of
    // side information), which counts the frames a player trims the padding by.
    const std::string music = readFile(dir.path() / "web" / "music.mp3");
    ASSERT_GT(music.size(), 40u);
    EXPECT_EQ(static_cast<unsigned char>(music[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(music[1]) & 0xFE, 0xFA);
    EXPECT_EQ(music.substr(36, 4), "Info");
    EXPECT_NE(music.find("LAME"), std::string::npos);
    // One second at 160 kbit/s, the tag and the encoder's delay and padding: about 21 kB.
    EXPECT_NEAR(static_cast<double>(music.size()), 160000 / 8 + 1500, 1500);
}

} // namespace
} // namespace velq
