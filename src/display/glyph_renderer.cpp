#include "display/glyph_renderer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <libdeflate.h>
#include <zlib.h>

#include "display/row_deflate.h"
#include "io/files.h"

namespace velq {

namespace {

// The font, drawn as a PC text-mode font draws them: 7 rows of body, the last row left for
// descenders ("X" is ink).
struct GlyphArt {
    std::uint8_t code;
    std::array<std::string_view, glyphHeight> rows;
};

constexpr std::array<GlyphArt, 17> glyphArt = {{
    {' ', {"........", "........", "........", "........", "........", "........", "........", "........"}},
    {'\'', {"...XX...", "...XX...", "..XX....", "........", "........", "........", "........", "........"}},
    {'`', {"..XX....", "...XX...", "....XX..", "........", "........", "........", "........", "........"}},
    {'"', {".XX.XX..", ".XX.XX..", ".XX.XX..", "........", "........", "........", "........", "........"}},
    {',', {"........", "........", "........", "........", "........", "...XX...", "...XX...", "..XX...."}},
    {'[', {".XXXX...", ".XX.....", ".XX.....", ".XX.....", ".XX.....", ".XX.....", ".XXXX...", "........"}},
    {'/', {".....XX.", "....XX..", "...XX...", "..XX....", ".XX.....", "XX......", "X.......", "........"}},
    {'P', {"XXXXXX..", ".XX..XX.", ".XX..XX.", ".XXXXX..", ".XX.....", ".XX.....", "XXXX....", "........"}},
    {'.', {"........", "........", "........", "........", "........", "...XX...", "...XX...", "........"}},
    {'\\', {"XX......", ".XX.....", "..XX....", "...XX...", "....XX..", ".....XX.", "......X.", "........"}},
    {']', {".XXXX...", "...XX...", "...XX...", "...XX...", "...XX...", "...XX...", ".XXXX...", "........"}},
    {'Y', {"XX..XX..", "XX..XX..", "XX..XX..", ".XXXX...", "..XX....", "..XX....", ".XXXX...", "........"}},
    {'e', {"........", "........", ".XXXX...", "XX..XX..", "XXXXXX..", "XX......", ".XXXX...", "........"}},
    {'b', {"XXX.....", ".XX.....", ".XX.....", ".XXXXX..", ".XX..XX.", ".XX..XX.", "XX.XXX..", "........"}},
    {'d', {"...XXX..", "....XX..", "....XX..", ".XXXXX..", "XX..XX..", "XX..XX..", ".XXX.XX.", "........"}},
    {'8', {".XXXX...", "XX..XX..", "XX..XX..", ".XXXX...", "XX..XX..", "XX..XX..", ".XXXX...", "........"}},
    // Code 0 stands for every character without a glyph of its own: a hollow box.
    {0, {"XXXXXXX.", "X.....X.", "X.....X.", "X.....X.", "X.....X.", "X.....X.", "XXXXXXX.", "........"}},
}};

constexpr GlyphRows rowsOf(const GlyphArt& art)
{
    GlyphRows rows{};
    for (int y = 0; y < glyphHeight; ++y)
        for (int x = 0; x < glyphWidth; ++x)
            if (art.rows[y][x] == 'X') rows[y] |= static_cast<std::uint8_t>(0x80 >> x);
    return rows;
}

// Glyph rows for all 256 character codes.
constexpr std::array<GlyphRows, 256> font = [] {
    std::array<GlyphRows, 256> table{};
    const GlyphRows box = rowsOf(glyphArt.back());
    for (auto& rows : table) rows = box;
    for (std::size_t i = 0; i + 1 < glyphArt.size(); ++i) table[glyphArt[i].code] = rowsOf(glyphArt[i]);
    return table;
}();

// Every glyphTable character has art of its own (and no art is given twice).
constexpr bool everyGlyphDrawn = [] {
    for (std::uint8_t code : glyphTable) {
        int found = 0;
        for (std::size_t i = 0; i + 1 < glyphArt.size(); ++i) found += glyphArt[i].code == code;
        if (found != 1) return false;
    }
    return true;
}();
static_assert(everyGlyphDrawn);

} // namespace

GlyphRows glyphRows(std::uint8_t code)
{
    return font[code];
}

void renderCells(const CellBuffer& cells, CellImageView image)
{
    // For every image pixel (px, py): the cell c = cells[(py / 8) * 80 + px / 8] paints it
    // palette[c.attributes & 15] where bit (7 - px % 8) of font[c.character & 255][py % 8] is
    // set, else palette[(c.attributes >> 4) & 15]. Written cell row by glyph row, so each
    // glyph row is one byte of font and eight stores.
    std::uint8_t* out = image.data();
    for (int row = 0; row < consoleRows; ++row) {
        const Cell* line = &cells[static_cast<std::size_t>(row) * consoleColumns];
        for (int y = 0; y < glyphHeight; ++y) {
            for (int column = 0; column < consoleColumns; ++column) {
                const Cell cell = line[column];
                const Rgb fg = consolePalette[cell.attributes & 15];
                const Rgb bg = consolePalette[(cell.attributes >> 4) & 15];
                const unsigned bits = font[cell.character & 255][y];
                for (int x = 0; x < glyphWidth; ++x) {
                    const Rgb c = (bits & (0x80u >> x)) ? fg : bg;
                    out[0] = c.red;
                    out[1] = c.green;
                    out[2] = c.blue;
                    out += 3;
                }
            }
        }
    }
}

namespace {

constexpr int indexRowBytes = cellImageWidth / 2;

// For each glyph row: a 32-bit mask with a whole nibble set per foreground pixel, pixel x in the
// nibble that a 4-bit PNG row stores it in (byte x / 2 at bits 8 * (x / 2), its high nibble first).
constexpr std::array<std::uint32_t, 256> nibbleMasks = [] {
    std::array<std::uint32_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits)
        for (unsigned x = 0; x < glyphWidth; ++x)
            if (bits & (0x80u >> x)) table[bits] |= 0xFu << (8 * (x / 2) + (x % 2 == 0 ? 4 : 0));
    return table;
}();

// The PNG's layout, as libpng wrote it before: signature, IHDR, PLTE, the zlib stream of the
// filtered rows in IDAT chunks of at most 8192 bytes, IEND.
constexpr std::array<std::uint8_t, 8> pngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t idatChunkBytes = 8192;
// Each row behind its filter type byte (0, none).
constexpr std::size_t filteredBytes = static_cast<std::size_t>(indexRowBytes + 1) * cellImageHeight;

void putBigEndian(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// Frames the `length` bytes of data already at out + 8 as a chunk: length, type, data, CRC.
// Returns the chunk's size.
std::size_t frameChunk(std::uint8_t* out, const char (&type)[5], std::size_t length)
{
    putBigEndian(out, static_cast<std::uint32_t>(length));
    std::copy_n(type, 4, out + 4);
    const uLong crc = crc32(crc32(0, nullptr, 0), out + 4, static_cast<uInt>(length + 4));
    putBigEndian(out + 8 + length, static_cast<std::uint32_t>(crc));
    return length + 12;
}

} // namespace

struct FreeCompressor {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// The chosen deflate, made once and kept for every frame: zlib's 256 kB of stream state is
// reset rather than made anew, libdeflate's compressor keeps no state between calls. zlib's
// settings are libpng's for these rows: a 32 kB window, memory level 8, the default strategy.
struct CellsPngEncoder::Deflate {
    z_stream stream{};
    bool zlibReady = false;
    std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor;
    std::unique_ptr<RowDeflate> rows;
    std::size_t bound = filteredBytes * 2; // the longest stream the rows can take

    explicit Deflate(PngDeflate settings)
    {
        if (settings.library == PngDeflate::Library::rows) {
            rows = std::make_unique<RowDeflate>(indexRowBytes + 1, 4);
            bound = RowDeflate::bound(filteredBytes);
        } else if (settings.library == PngDeflate::Library::zlib) {
            zlibReady = deflateInit2(&stream, settings.level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
            if (zlibReady) bound = deflateBound(&stream, filteredBytes);
        } else {
            compressor.reset(libdeflate_alloc_compressor(settings.level));
            if (compressor) bound = libdeflate_zlib_compress_bound(compressor.get(), filteredBytes);
        }
    }
    ~Deflate()
    {
        if (zlibReady) deflateEnd(&stream);
    }
    Deflate(const Deflate&) = delete;
    Deflate& operator=(const Deflate&) = delete;

    // The zlib stream of rows at out, which has room for bound bytes: its length, or 0 with
    // the reason in problem.
    std::size_t compress(std::span<const std::uint8_t> in, std::uint8_t* out, std::string& problem)
    {
        if (rows) return rows->compress(in, out);
        if (compressor) {
            const std::size_t length = libdeflate_zlib_compress(compressor.get(), in.data(), in.size(), out, bound);
            if (length == 0) problem = "could not encode the frame as PNG: libdeflate ran out of room";
            return length;
        }
        if (!zlibReady || deflateReset(&stream) != Z_OK) {
            problem = "could not encode the frame as PNG: the deflate could not start";
            return 0;
        }
        stream.next_in = const_cast<std::uint8_t*>(in.data()); // zlib's API, which only reads it
        stream.avail_in = static_cast<uInt>(in.size());
        stream.next_out = out;
        stream.avail_out = static_cast<uInt>(bound);
        if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
            problem = "could not encode the frame as PNG: " + std::string(stream.msg ? stream.msg : "deflate did not finish");
            return 0;
        }
        return stream.total_out;
    }
};

CellsPngEncoder::CellsPngEncoder(PngDeflate deflate)
    : indices_(filteredBytes), deflate_(std::make_unique<Deflate>(deflate))
{
    // Room for the largest PNG: the stream's bound, plus a chunk frame for every 8192 bytes.
    const std::size_t streamBound = deflate_->bound;
    png_.resize(pngSignature.size() + 25 + 60 + streamBound + (streamBound / idatChunkBytes + 1) * 12 + 12);
}

CellsPngEncoder::~CellsPngEncoder() = default;

std::span<const std::uint8_t> CellsPngEncoder::encode(const CellBuffer& cells, std::string& problem)
{
    // A still picture (a pause, a held scene) repeats its cells: its PNG is in the buffer already.
    static_assert(sizeof(Cell) == 4, "cells compared as bytes have no padding");
    if (pngBytes_ > 0 && std::memcmp(cells.data(), lastCells_.data(), sizeof cells) == 0) return {png_.data(), pngBytes_};
    pngBytes_ = 0;

    // The same pixels as renderCells, as palette indices: fg where the glyph row's bit is set,
    // each row behind its filter byte.
    // A cell row's colours and glyphs are looked up once for its eight pixel rows.
    std::uint8_t* out = indices_.data();
    std::array<std::uint32_t, consoleColumns> backgrounds{}, differences{};
    std::array<const GlyphRows*, consoleColumns> glyphs{};
    for (int row = 0; row < consoleRows; ++row) {
        const Cell* line = &cells[static_cast<std::size_t>(row) * consoleColumns];
        for (int column = 0; column < consoleColumns; ++column) {
            const Cell cell = line[column];
            const std::uint32_t fg = (cell.attributes & 15u) * 0x11111111u;
            backgrounds[column] = ((cell.attributes >> 4) & 15u) * 0x11111111u;
            differences[column] = fg ^ backgrounds[column];
            glyphs[column] = &font[cell.character & 255];
        }
        for (int y = 0; y < glyphHeight; ++y) {
            *out++ = 0;
            for (int column = 0; column < consoleColumns; ++column) {
                // fg where the mask is set, bg elsewhere.
                const std::uint32_t four = backgrounds[column] ^ (differences[column] & nibbleMasks[(*glyphs[column])[y]]);
                for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(four >> (8 * k));
                out += 4;
            }
        }
    }

    std::uint8_t* at = png_.data();
    at = std::copy(pngSignature.begin(), pngSignature.end(), at);
    std::uint8_t* header = at + 8;
    putBigEndian(header, cellImageWidth);
    putBigEndian(header + 4, cellImageHeight);
    const std::array<std::uint8_t, 5> format = {4, 3, 0, 0, 0}; // 4-bit palette, deflate, no filter, no interlace
    std::copy(format.begin(), format.end(), header + 8);
    at += frameChunk(at, "IHDR", 13);
    std::uint8_t* colour = at + 8;
    for (const auto& entry : consolePalette) {
        *colour++ = entry.red;
        *colour++ = entry.green;
        *colour++ = entry.blue;
    }
    at += frameChunk(at, "PLTE", 3 * consolePalette.size());

    // The stream goes at the end of the buffer, then into chunks moved to the front.
    std::uint8_t* const streamStart = png_.data() + png_.size() - deflate_->bound;
    const std::size_t streamLength = deflate_->compress(indices_, streamStart, problem);
    if (streamLength == 0) return {};
    // Chunk k's data lands at or before where it was read: each chunk frame before it costs 12
    // bytes, less than the gap between the front and the stream, which the bound leaves.
    for (std::size_t done = 0; done < streamLength; done += idatChunkBytes) {
        const std::size_t length = std::min(idatChunkBytes, streamLength - done);
        std::memmove(at + 8, streamStart + done, length);
        at += frameChunk(at, "IDAT", length);
    }
    at += frameChunk(at, "IEND", 0);
    lastCells_ = cells;
    pngBytes_ = static_cast<std::size_t>(at - png_.data());
    return {png_.data(), pngBytes_};
}

bool CellsPngEncoder::write(const std::string& path, const CellBuffer& cells, std::string& problem)
{
    const std::span<const std::uint8_t> png = encode(cells, problem);
    if (png.empty()) {
        problem = path + ": " + problem;
        return false;
    }
    // Whole in memory already: one write, no stream buffer to allocate per picture.
    if (std::string reason; !writeWholeFile(path.c_str(), png, reason)) {
        problem = "cannot write " + path + ": " + reason;
        return false;
    }
    return true;
}

bool writeCellsPng(const std::string& path, const CellBuffer& cells, std::string& problem)
{
    CellsPngEncoder encoder;
    return encoder.write(path, cells, problem);
}

CellBuffer glyphChartCells()
{
    CellBuffer cells{};
    for (int n = 0; n < consoleCells; ++n) {
        cells[n].character = glyphTable[n % 16];
        cells[n].attributes = static_cast<std::uint16_t>((n / 16) % 256);
    }
    return cells;
}

} // namespace velq
