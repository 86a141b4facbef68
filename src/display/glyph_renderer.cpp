#include "display/glyph_renderer.h"

#include <csetjmp>
#include <string_view>

#include <png.h>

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

// libpng reports a fatal error by calling this, which must not return: it jumps back to the
// setjmp in encodeIndices with the message kept.
[[noreturn]] void pngFailed(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void appendPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto& out = *static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out.insert(out.end(), data, data + length);
}

void flushNothing(png_structp) {}

// The libpng calls, apart from any C++ object with a destructor, since an error leaves by longjmp.
bool encodeIndices(png_structp png, png_infop info, const std::uint8_t* indices, std::vector<std::uint8_t>& out)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, appendPngBytes, flushNothing);
    png_set_IHDR(png, info, cellImageWidth, cellImageHeight, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::array<png_color, 16> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {consolePalette[i].red, consolePalette[i].green, consolePalette[i].blue};
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // Index rows repeat glyph patterns: no filter, and the fastest deflate level still finds them.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < cellImageHeight; ++y)
        png_write_row(png, indices + static_cast<std::size_t>(y) * indexRowBytes);
    png_write_end(png, info);
    return true;
}

} // namespace

CellsPngEncoder::CellsPngEncoder() : indices_(static_cast<std::size_t>(indexRowBytes) * cellImageHeight)
{
    png_.reserve(256 * 1024);
}

std::span<const std::uint8_t> CellsPngEncoder::encode(const CellBuffer& cells, std::string& problem)
{
    // The same pixels as renderCells, as palette indices: fg where the glyph row's bit is set.
    std::uint8_t* out = indices_.data();
    for (int row = 0; row < consoleRows; ++row) {
        const Cell* line = &cells[static_cast<std::size_t>(row) * consoleColumns];
        for (int y = 0; y < glyphHeight; ++y) {
            for (int column = 0; column < consoleColumns; ++column) {
                const Cell cell = line[column];
                const std::uint32_t fg = (cell.attributes & 15u) * 0x11111111u;
                const std::uint32_t bg = ((cell.attributes >> 4) & 15u) * 0x11111111u;
                const std::uint32_t mask = nibbleMasks[font[cell.character & 255][y]];
                const std::uint32_t four = (fg & mask) | (bg & ~mask);
                for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(four >> (8 * k));
                out += 4;
            }
        }
    }
    png_.clear();
    std::string reason;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &reason, pngFailed, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool encoded = info && encodeIndices(png, info, indices_.data(), png_);
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (!encoded) {
        problem = "could not encode the frame as PNG" + (reason.empty() ? std::string() : ": " + reason);
        return {};
    }
    return png_;
}

bool CellsPngEncoder::write(const std::string& path, const CellBuffer& cells, std::string& problem)
{
    const std::span<const std::uint8_t> png = encode(cells, problem);
    if (png.empty()) {
        problem = path + ": " + problem;
        return false;
    }
    File file;
    std::string reason;
    if (!file.open(path.c_str(), "wb", reason) || !file.write(png.data(), png.size(), reason) || !file.close(reason)) {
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
