// The show's drawing slots: filled by loading, replayed by the drawing scenes by number.
#pragma once

#include <array>
#include <string_view>

#include "gml/drawing.h"
#include "image/picture_slots.h"

namespace velq {

constexpr int drawingSlots = 17;

// Drawing numbers, in the order the asset table loads them.
enum class DrawingName : int {
    text, mode, demo, compo, grubix, wexhall, plumox, kelvaro, dunmoth, vintrel2,
    velqIsBack, bringYoDemo, sameDate, sameRules, sameGoal, makeItNice, beeThaKing,
};

constexpr std::array<std::string_view, drawingSlots> drawingNames{
    "text",     "mode",       "demo",        "compo",    "grubix",    "wexhall",
    "plumox",   "kelvaro",    "dunmoth",     "vintrel2", "velqIsBack", "bringYoDemo",
    "sameDate", "sameRules",  "sameGoal",    "makeItNice", "beeThaKing",
};

constexpr int drawingNumber(DrawingName name) { return static_cast<int>(name); }

// The three name drawings show their small logo for a while: kelvaro slot 9, dunmoth 10,
// vintrel2 11.
constexpr int miniLogoSlotFor(int drawing)
{
    return drawing + (firstMiniLogoSlot - drawingNumber(DrawingName::kelvaro));
}

// Drawings live here for the whole run and own no heap memory.
extern std::array<Drawing, drawingSlots> drawingTable;

} // namespace velq
