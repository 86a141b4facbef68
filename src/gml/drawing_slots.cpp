#include "gml/drawing_slots.h"

namespace velq {

std::array<Drawing, drawingSlots> drawingTable;

} // namespace velq
