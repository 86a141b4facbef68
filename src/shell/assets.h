// The asset table: every picture and drawing of the show, loaded into fixed slots.
#pragma once

#include <array>
#include <string>
#include <string_view>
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

// Reads every row's file from dataFolder (see dataPath; empty: the paths as written), in order;
// stops before the next row and returns false when Esc, Ctrl-C or a termination signal asks the
// program to end (quitFlag is then set). Rows not reached stay empty, which freeAssets handles
// like a file that was missing.
bool loadAssets(std::string_view dataFolder = {});
void freeAssets();

// Names in one line each a module that could not be played, with the player's reason (the show
// then runs without music, scenes or sync), or one that holds no Zxx effect.
void reportMusicProblem(const std::string& path, bool loaded, const std::string& problem);
// Names in one line each what a silent play of the module once through finds (see
// judgeModule): the player's warnings, no sync command or no end command in the rows it plays.
// Said before the music starts, since the walk takes a moment (a tenth of a second for the
// show's own module; Esc stops it like the loading). live words what ends the show then: Esc,
// or for a capture its own limit.
void reportModuleFaults(const std::string& path, bool live);

} // namespace velq
