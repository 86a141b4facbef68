// The show's picture slots. Loading fills them (the asset table), the scenes, overlays and
// drawings read them by number; a slot whose picture did not load is empty and draws nothing.
#pragma once

#include <array>
#include <string_view>

#include "image/image.h"

namespace velq {

constexpr int imageSlots = 22;

// What the show keeps in which slot.
constexpr int logoSlot = 1;
constexpr int firstTitleCardSlot = 2; // three title cards, slots 2 to 4
constexpr int titleCardCount = 3;
constexpr int greetingsSlot = 5;      // the scroller's picture, read in pages of 100 rows
constexpr int firstMiniLogoSlot = 9;  // three small logos, slots 9 to 11
constexpr int miniLogoCount = 3;
constexpr int decorationSlot = 17;
constexpr int firstDotsSlot = 18;     // the tunnel's and rotozoomer's two textures
constexpr int secondDotsSlot = 19;
constexpr int darkeningSlot = 20;
constexpr int tileSlot = 21;          // the warp's texture
constexpr int overlayBBase = 8;       // the second overlay's number n shows slot 8 + n

// What each slot holds; an empty name marks a slot that nothing loads.
constexpr std::array<std::string_view, imageSlots> pictureSlotNames{
    "", "logo", "title card 1", "title card 2", "title card 3", "greetings", // 0 to 5
    "", "", "",                                                             // 6 to 8
    "mini logo kelvaro", "mini logo dunmoth", "mini logo vintrel",          // 9 to 11
    "", "", "", "", "",                                                     // 12 to 16
    "decoration", "dots", "dots (second copy)", "darkening", "tile",        // 17 to 21
};

extern std::array<Image, imageSlots> imageTable;

} // namespace velq
