// The step that starts every terminal frame: which cells look different from what the
// terminal shows.
#pragma once

#include <cstdint>
#include <span>

#include "display/cell_converter.h"

namespace velq {

// Writes the visible form (visibleCell) of each of `cells` over `shown`, and returns which of
// them looked different before: bit k for cell k. At most 64 cells, of the same count.
std::uint64_t takeVisibleCells(std::span<const Cell> cells, std::span<Cell> shown);

} // namespace velq
