// What the terminal console writes for each frame: cells in, ANSI/VT bytes out.
#pragma once

#include <string>

#include "display/cell_converter.h"

namespace velq {

// Turns frames of cells into terminal bytes: the first frame (and any after a resize)
// whole, later ones only where cells changed, a colour sequence only where the colour
// changes, each frame inside synchronized-update brackets. The 80x50 picture is centred on
// a larger terminal and clipped on a smaller one.
class TerminalEncoder {
public:
    void encode(const CellBuffer& cells, int terminalColumns, int terminalRows, std::string& out);
    // Forgets the previous frame: the next one is written whole.
    void reset() { havePrevious_ = false; }

private:
    CellBuffer previous_{};
    bool havePrevious_ = false;
    int columns_ = 0;
    int rows_ = 0;
};

// Appends a non-negative number in decimal, without allocating.
void appendNumber(std::string& out, int value);

// SGR parameters of a console attribute: foreground 30-37/90-97, background 40-47/100-107.
// Console bits are blue 1, green 2, red 4, intensity 8; SGR numbers red 1, green 2, blue 4.
int sgrForeground(unsigned attribute);
int sgrBackground(unsigned attribute);

} // namespace velq
