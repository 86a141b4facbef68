// The show's drawing slots: filled by loading, replayed by the drawing scenes by number.
#pragma once

#include <array>

#include "gml/drawing.h"

namespace velq {

constexpr int drawingSlots = 17;

// Drawings live here for the whole run and own no heap memory.
extern std::array<Drawing, drawingSlots> drawingTable;

} // namespace velq
