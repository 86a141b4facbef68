// The asset table: every picture and drawing of the show, loaded into fixed slots.
#pragma once

#include <array>
#include <variant>

#include "gml/drawing_slots.h"
#include "image/picture_slots.h"

namespace velq {

constexpr int assetRows = 30;

// The record a row fills: a picture slot or a drawing slot.
using AssetTarget = std::variant<Image*, Drawing*>;

struct AssetEntry {
    AssetTarget target;
    const char* path;
    void (*load)(const char* path, AssetTarget target);
    void (*free)(AssetTarget target);
};

// Rows 0 to 12 are pictures, 13 to 29 drawings; loaded and freed in row order.
extern const std::array<AssetEntry, assetRows> assetTable;

// Loads the rows in order; stops before the next row and returns false when Esc, Ctrl-C or a
// termination signal asks the program to end (quitFlag is then set). Rows not reached stay
// empty, which freeAssets handles like a file that was missing.
bool loadAssets();
void freeAssets();

} // namespace velq
