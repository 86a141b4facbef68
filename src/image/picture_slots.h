// The show's picture slots. Loading fills them (the asset table), the scenes, overlays and
// drawings read them by number; a slot whose picture did not load is empty and draws nothing.
#pragma once

#include <array>

#include "image/image.h"

namespace velq {

constexpr int imageSlots = 22;

extern std::array<Image, imageSlots> imageTable;

} // namespace velq
