// Turns the 160x100 canvas into 80x50 console cells: each cell stands for a 2x2 block,
// its background approximates the block's average, its foreground makes up the residual,
// and its glyph covers the sub-pixels that belong to the foreground.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "display/canvas.h"

namespace velq {

constexpr int consoleColumns = 80;
constexpr int consoleRows = 50;
constexpr int consoleCells = consoleColumns * consoleRows;

// The console's cell record: the glyph's code in the low byte of a 16-bit character field,
// the attribute in the low byte of a 16-bit attribute field (background high nibble,
// foreground low nibble; bits blue 1, green 2, red 4, intensity 8).
struct Cell {
    std::uint16_t character = 0;
    std::uint16_t attributes = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};
using CellBuffer = std::array<Cell, consoleCells>;

// Glyphs indexed by coverage mask: bit 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
constexpr std::array<std::uint8_t, 16> glyphTable = {
    ' ', '\'', '`', '"', ',', '[', '/', 'P', '.', '\\', ']', 'Y', 'e', 'b', 'd', '8',
};

// Background attribute bits (0x10 blue, 0x20 green, 0x40 red, 0x80 intensity) of a colour.
std::uint8_t classifyColor(std::uint32_t red, std::uint32_t green, std::uint32_t blue);
std::int32_t cellLuminance(std::uint32_t red, std::uint32_t green, std::uint32_t blue);
// The cell in the given column (0..79) and row (0..49) of a 160x100 pixel buffer.
Cell convertCell(ConstCanvasView pixels, int column, int row);
// All 4000 cells, row-major: the fast form, giving the same cells as convertCanvasPlain
// (convertCell for every cell) for every canvas. It takes the AVX2 form, sixteen cells at a
// time, where vectorPath() says AVX2 (the processor has it and the environment variable
// VELQ_SCALAR is not set); otherwise the SSE2 form, eight at a time.
void convertCanvas(ConstCanvasView pixels, CellBuffer& cells);
void convertCanvasPlain(ConstCanvasView pixels, CellBuffer& cells);
void convertCanvasSse2(ConstCanvasView pixels, CellBuffer& cells);
// False, converting nothing, where the processor lacks AVX2.
bool convertCanvasAvx2(ConstCanvasView pixels, CellBuffer& cells);
// cellLuminance of each colour's red, green and blue, by the fast forms' luminance; the AVX2
// one returns false, computing nothing, where the processor lacks AVX2.
void cellLuminances(std::span<const Pixel> colours, std::span<std::int32_t> out);
bool cellLuminancesAvx2(std::span<const Pixel> colours, std::span<std::int32_t> out);
// The AVX2 form's bodies, compiled for AVX2 alone: call the checked functions above instead.
void convertCanvasAvx2Unchecked(ConstCanvasView pixels, CellBuffer& cells);
void cellLuminancesAvx2Unchecked(std::span<const Pixel> colours, std::span<std::int32_t> out);

} // namespace velq
