// The glyph renderer: the font's shapes, the palette, where each cell lands in the picture, and
// the PNG file it writes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include <csetjmp>
#include <vector>

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include "decoded_picture.h"
#include "display/glyph_renderer.h"
#include "process_helpers.h"

namespace {

using namespace velq;
namespace fs = std::filesystem;

// The shapes as they should look, in glyphTable order ("X" is foreground). Kept apart from the
// renderer's own table so that a slipped bit, a mirrored row or a glyph under the wrong code shows.
constexpr std::array<std::array<std::string_view, 8>, 16> expectedGlyphs = {{
    {"........", "........", "........", "........", "........", "........", "........", "........"},
    {"...XX...", "...XX...", "..XX....", "........", "........", "........", "........", "........"},
    {"..XX....", "...XX...", "....XX..", "........", "........", "........", "........", "........"},
    {".XX.XX..", ".XX.XX..", ".XX.XX..", "........", "........", "........", "........", "........"},
    {"........", "........", "........", "........", "........", "...XX...", "...XX...", "..XX...."},
    {".XXXX...", ".XX.....", ".XX.....", ".XX.....", ".XX.....", ".XX.....", ".XXXX...", "........"},
    {".....XX.", "....XX..", "...XX...", "..XX....", ".XX.....", "XX......", "X.......", "........"},
    {"XXXXXX..", ".XX..XX.", ".XX..XX.", ".XXXXX..", ".XX.....", ".XX.....", "XXXX....", "........"},
    {"........", "........", "........", "........", "........", "...XX...", "...XX...", "........"},
    {"XX......", ".XX.....", "..XX....", "...XX...", "....XX..", ".....XX.", "......X.", "........"},
    {".XXXX...", "...XX...", "...XX...", "...XX...", "...XX...", "...XX...", ".XXXX...", "........"},
    {"XX..XX..", "XX..XX..", "XX..XX..", ".XXXX...", "..XX....", "..XX....", ".XXXX...", "........"},
    {"........", "........", ".XXXX...", "XX..XX..", "XXXXXX..", "XX......", ".XXXX...", "........"},
    {"XXX.....", ".XX.....", ".XX.....", ".XXXXX..", ".XX..XX.", ".XX..XX.", "XX.XXX..", "........"},
    {"...XXX..", "....XX..", "....XX..", ".XXXXX..", "XX..XX..", "XX..XX..", ".XXX.XX.", "........"},
    {".XXXX...", "XX..XX..", "XX..XX..", ".XXXX...", "XX..XX..", "XX..XX..", ".XXXX...", "........"},
}};

// The documented palette, as 0xRRGGBB, by attribute nibble (blue 1, green 2, red 4, intensity 8).
constexpr std::array<std::uint32_t, 16> expectedPalette = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

std::uint32_t pixelAt(const CellImage& image, int x, int y)
{
    const std::uint8_t* p = &image[static_cast<std::size_t>(y) * cellImageStride + x * 3];
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// Every pixel of every cell is its glyph's foreground or background colour as the expected
// font and palette say: the chart holds all 16 glyphs in all 16 foreground and background colours.
TEST(GlyphRendererTest, DrawsEveryGlyphInEveryColourWhereItsCellIs)
{
    auto image = std::make_unique<CellImage>();
    CellBuffer cells = glyphChartCells();
    // Bits above the attribute byte and the character's low byte are not part of the cell.
    cells[1].attributes |= 0xFF00;
    renderCells(cells, *image);

    bool seenFg[16]{}, seenBg[16]{}, seenGlyph[16]{};
    for (int n = 0; n < consoleCells; ++n) {
        const int glyph = n % 16, attribute = (n / 16) % 256;
        ASSERT_EQ(cells[n].character, glyphTable[glyph]);
        seenGlyph[glyph] = seenFg[attribute & 15] = seenBg[attribute >> 4] = true;
        const int left = (n % consoleColumns) * 8, top = (n / consoleColumns) * 8;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool ink = expectedGlyphs[glyph][y][x] == 'X';
                const std::uint32_t want = expectedPalette[ink ? attribute & 15 : attribute >> 4];
                ASSERT_EQ(pixelAt(*image, left + x, top + y), want)
                    << "cell " << n << " glyph '" << char(glyphTable[glyph]) << "' pixel " << x << "," << y;
            }
    }
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(seenFg[i] && seenBg[i] && seenGlyph[i]) << i;
}

TEST(GlyphRendererTest, PaletteIsTheDocumentedOne)
{
    for (int i = 0; i < 16; ++i) {
        const Rgb c = consolePalette[i];
        EXPECT_EQ(std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue, expectedPalette[i]) << i;
    }
}

TEST(GlyphRendererTest, GlyphsAreDistinctAndCodesWithoutAGlyphDrawABox)
{
    for (int a = 0; a < 16; ++a)
        for (int b = a + 1; b < 16; ++b) EXPECT_NE(glyphRows(glyphTable[a]), glyphRows(glyphTable[b])) << a << " " << b;
    const GlyphRows box = glyphRows('A');
    EXPECT_EQ(box, (GlyphRows{0xFE, 0x82, 0x82, 0x82, 0x82, 0x82, 0xFE, 0x00}));
    for (int code : {0, int{'A'}, int{'z'}, 0x7F, 0xFF}) EXPECT_EQ(glyphRows(static_cast<std::uint8_t>(code)), box) << code;
    // The converter only ever makes the 16; a stray code in a cell still draws, as the box.
    CellBuffer cells{};
    cells[0] = {0x41, 0x0F};
    auto image = std::make_unique<CellImage>();
    renderCells(cells, *image);
    EXPECT_EQ(pixelAt(*image, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(pixelAt(*image, 1, 1), 0x000000u);
}

TEST(GlyphRendererTest, PngHoldsTheRenderedPicture)
{
    TempDir dir("velq-glyph-");
    const std::string path = (dir.path() / "frame.png").string();
    const CellBuffer cells = glyphChartCells();
    std::string problem;
    ASSERT_TRUE(writeCellsPng(path, cells, problem)) << problem;

    const DecodedPicture png = decodePicture(path, 3);
    ASSERT_TRUE(png) << png.error;
    EXPECT_EQ(png.width, 640);
    EXPECT_EQ(png.height, 400);
    EXPECT_EQ(png.storedChannels, 3);
    auto image = std::make_unique<CellImage>();
    renderCells(cells, *image);
    ASSERT_EQ(png.pixels.size(), image->size());
    EXPECT_EQ(0, std::memcmp(png.pixels.data(), image->data(), image->size()));
}

// Cells of any glyph code and attribute, the high bits of both fields too.
CellBuffer randomCells(unsigned seed)
{
    std::mt19937 random(seed);
    CellBuffer cells{};
    for (Cell& cell : cells) {
        cell.character = static_cast<std::uint16_t>(random());
        cell.attributes = static_cast<std::uint16_t>(random());
    }
    return cells;
}

// The file holds 4-bit palette indices and the 16 console colours, and it decodes to the
// rendered picture in two independent decoders: stb_image and ImageMagick.
TEST(GlyphRendererTest, PngIsFourBitIndexedAndDecodesToTheRenderedPicture)
{
    TempDir dir("velq-glyph-");
    const fs::path path = dir.path() / "frame.png";
    auto image = std::make_unique<CellImage>();
    for (const CellBuffer& cells : {glyphChartCells(), randomCells(1), randomCells(2), CellBuffer{}}) {
        std::string problem;
        ASSERT_TRUE(writeCellsPng(path.string(), cells, problem)) << problem;
        const std::string png = readFile(path);
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(png[24], 4) << "bit depth";
        EXPECT_EQ(png[25], 3) << "colour type: palette";
        const std::size_t plte = png.find("PLTE");
        ASSERT_NE(plte, std::string::npos);
        for (int i = 0; i < 16; ++i) {
            const auto byte = [&](int k) { return static_cast<std::uint8_t>(png[plte + 4 + 3 * i + k]); };
            EXPECT_EQ(std::uint32_t{byte(0)} << 16 | std::uint32_t{byte(1)} << 8 | byte(2), expectedPalette[i]) << i;
        }

        renderCells(cells, *image);
        const DecodedPicture decoded = decodePicture(path, 3);
        ASSERT_TRUE(decoded) << decoded.error;
        ASSERT_EQ(decoded.pixels.size(), image->size());
        EXPECT_EQ(0, std::memcmp(decoded.pixels.data(), image->data(), image->size()));

        if (std::system("command -v convert >/dev/null 2>&1") != 0) continue; // ImageMagick is optional here
        const fs::path rgb = dir.path() / "frame.rgb";
        const std::string command = "convert '" + path.string() + "' -depth 8 'rgb:" + rgb.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string magick = readFile(rgb);
        ASSERT_EQ(magick.size(), image->size());
        EXPECT_EQ(0, std::memcmp(magick.data(), image->data(), image->size()));
    }
}

// The PNG as libpng writes it for the same indices and settings: the form the encoder's own
// chunking and reused deflate stream must match byte for byte.
std::string pngByLibpng(const CellBuffer& cells)
{
    auto image = std::make_unique<CellImage>();
    renderCells(cells, *image);
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(cellImageWidth / 2) * cellImageHeight);
    for (int y = 0; y < cellImageHeight; ++y)
        for (int x = 0; x < cellImageWidth; ++x) {
            const std::uint8_t* p = &(*image)[static_cast<std::size_t>(y) * cellImageStride + x * 3];
            int index = 0;
            while (consolePalette[index].red != p[0] || consolePalette[index].green != p[1] || consolePalette[index].blue != p[2]) ++index;
            rows[static_cast<std::size_t>(y) * (cellImageWidth / 2) + x / 2] |= static_cast<std::uint8_t>(index << (x % 2 ? 0 : 4));
        }
    struct Sink {
        static void append(png_structp png, png_bytep data, png_size_t length)
        {
            static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
        }
        static void flush(png_structp) {}
    };
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "libpng failed";
    }
    png_set_write_fn(png, &out, Sink::append, Sink::flush);
    png_set_IHDR(png, info, cellImageWidth, cellImageHeight, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::array<png_color, 16> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {consolePalette[i].red, consolePalette[i].green, consolePalette[i].blue};
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < cellImageHeight; ++y) png_write_row(png, rows.data() + static_cast<std::size_t>(y) * (cellImageWidth / 2));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// One zlib encoder over frames one after another (its deflate stream reused), each against
// libpng made fresh: blank, the chart, busy random frames whose stream spans several IDAT
// chunks, and a blank one again after them.
TEST(GlyphRendererTest, PngBytesAreLibpngsForTheSameRows)
{
    CellsPngEncoder encoder(PngDeflate{PngDeflate::Library::zlib, 1});
    std::vector<CellBuffer> frames = {CellBuffer{}, glyphChartCells()};
    for (unsigned seed = 1; seed <= 6; ++seed) frames.push_back(randomCells(seed));
    frames.push_back(CellBuffer{});
    std::size_t chunked = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        std::string problem;
        const auto png = encoder.encode(frames[f], problem);
        ASSERT_FALSE(png.empty()) << problem;
        const std::string expected = pngByLibpng(frames[f]);
        EXPECT_TRUE(std::string(png.begin(), png.end()) == expected) << "frame " << f << ": " << png.size() << " bytes, libpng " << expected.size();
        chunked += expected.find("IDAT", expected.find("IDAT") + 4) != std::string::npos ? 1 : 0;
    }
    EXPECT_GT(chunked, 0u) << "some frame should need more than one IDAT chunk";
}

// A PNG taken apart: the chunks before the image data and after it as they stand, and the
// image data inflated. Empty rows when a chunk's CRC is wrong or the data does not inflate.
struct PngParts {
    std::string before, rows, after;
};

PngParts pngParts(std::span<const std::uint8_t> png)
{
    PngParts parts;
    const std::string bytes(png.begin(), png.end());
    std::string stream;
    std::size_t at = 8;
    bool seenData = false;
    while (at + 12 <= bytes.size()) {
        const auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<std::uint8_t>(bytes[i])}; };
        const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        if (at + 12 + length > bytes.size()) return {};
        const std::uint32_t crc = byte(at + 8 + length) << 24 | byte(at + 9 + length) << 16 | byte(at + 10 + length) << 8 | byte(at + 11 + length);
        if (crc32(0, png.data() + at + 4, length + 4) != crc) return {};
        const std::string chunk = bytes.substr(at, 12 + length);
        if (chunk.substr(4, 4) == "IDAT") {
            EXPECT_LE(length, 8192u);
            stream += chunk.substr(8, length);
            seenData = true;
        } else {
            (seenData ? parts.after : parts.before) += chunk;
        }
        at += 12 + length;
    }
    parts.before.insert(0, bytes.substr(0, 8));
    std::string rows(static_cast<std::size_t>(cellImageWidth / 2 + 1) * cellImageHeight, '\0');
    uLongf rowsLength = rows.size();
    if (uncompress(reinterpret_cast<Bytef*>(rows.data()), &rowsLength, reinterpret_cast<const Bytef*>(stream.data()), stream.size()) != Z_OK ||
        rowsLength != rows.size())
        return {};
    parts.rows = rows;
    return parts;
}

// The frames' deflate against the zlib form held to libpng's bytes above: over frames one after
// another, a repeat of the last one (which is not encoded again) and a return to an earlier
// one, every chunk around the image data is the same, and the data inflates to the same rows.
TEST(GlyphRendererTest, FramesDeflateToTheRowsOfTheZlibForm)
{
    std::vector<CellBuffer> frames = {CellBuffer{}, glyphChartCells()};
    for (unsigned seed = 1; seed <= 4; ++seed) frames.push_back(randomCells(seed));
    frames.push_back(frames.back());
    frames.push_back(glyphChartCells());
    frames.push_back(CellBuffer{});
    frames.push_back(CellBuffer{});
    CellsPngEncoder reference(PngDeflate{PngDeflate::Library::zlib, 1});
    for (const PngDeflate deflate : {PngDeflate{}, PngDeflate{PngDeflate::Library::libdeflate, 1}}) {
        CellsPngEncoder encoder(deflate);
        for (std::size_t f = 0; f < frames.size(); ++f) {
            std::string problem;
            const auto expectedPng = reference.encode(frames[f], problem);
            ASSERT_FALSE(expectedPng.empty()) << problem;
            const PngParts expected = pngParts(expectedPng);
            ASSERT_FALSE(expected.rows.empty());
            const auto png = encoder.encode(frames[f], problem);
            ASSERT_FALSE(png.empty()) << problem;
            const PngParts parts = pngParts(png);
            ASSERT_FALSE(parts.rows.empty()) << "frame " << f << " deflate " << static_cast<int>(deflate.library);
            EXPECT_TRUE(parts.before == expected.before) << "frame " << f;
            EXPECT_TRUE(parts.rows == expected.rows) << "frame " << f;
            EXPECT_TRUE(parts.after == expected.after) << "frame " << f;
        }
    }
}

TEST(GlyphRendererTest, PngFailureSaysWhy)
{
    TempDir dir("velq-glyph-");
    const CellBuffer cells{};
    std::string problem;
    EXPECT_FALSE(writeCellsPng((dir.path() / "missing" / "frame.png").string(), cells, problem));
    EXPECT_NE(problem.find("cannot write"), std::string::npos) << problem;
    // A full device: the short write must not pass for success.
    if (fs::exists("/dev/full")) {
        problem.clear();
        EXPECT_FALSE(writeCellsPng("/dev/full", cells, problem));
        EXPECT_NE(problem, "");
    }
}

} // namespace
