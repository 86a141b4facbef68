// The step that starts every terminal frame: which cells look different from what the
// terminal shows.
#pragma once

#include <cstdint>
#include <span>

#include "display/cell_converter.h"

namespace velq {

// The glyph that covers no sub-pixel: a cell showing only its background.
constexpr std::uint16_t blankGlyph = glyphTable[0];

// What a cell looks like on a terminal, as one canonical cell: a blank glyph, a code the
// terminal cannot print in one cell, or a glyph whose foreground equals its background all
// show only the background and become {blankGlyph, background << 4}; any other cell keeps its
// glyph and both colours.
constexpr Cell visibleCell(Cell cell)
{
    const unsigned foreground = cell.attributes & 0x0F;
    const unsigned background = (cell.attributes >> 4) & 0x0F;
    const bool printable = cell.character >= 0x20 && cell.character < 0x7F;
    if (cell.character == blankGlyph || !printable || foreground == background)
        return Cell{blankGlyph, static_cast<std::uint16_t>(background << 4)};
    return Cell{cell.character, static_cast<std::uint16_t>(cell.attributes & 0xFF)};
}

// Writes the visible form (visibleCell) of each of `cells` over `shown`, and returns which of
// them looked different before: bit k for cell k. At most 64 cells, of the same count.
std::uint64_t takeVisibleCells(std::span<const Cell> cells, std::span<Cell> shown);

} // namespace velq
