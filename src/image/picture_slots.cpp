#include "image/picture_slots.h"

namespace velq {

std::array<Image, imageSlots> imageTable;

} // namespace velq
