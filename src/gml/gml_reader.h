// Reads GML drawings with a small tag scanner: strokes, points, their x, y, z and time, and the
// GML version in the gml tag's spec attribute; every other token passes through without effect.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "gml/drawing.h"

namespace velq {

// How a drawing file was taken: read whole; read, but damaged (no stroke, a value that is not a
// number, cut short) with the damage reported; not read (a read failure or no record to fill),
// the record left as it was; or missing, the file could not be opened.
enum class DrawingLoad { loaded, damaged, unreadable, missing };

// What the reader met that a drawing should not hold, beside the strokes it read.
struct DrawingFaults {
    std::int32_t nonNumbers = 0;      // values with text that is not wholly a decimal number
    std::string firstNonNumber;       // the first of them, as written
    bool cutShort = false;            // the file ends inside an element
};

// Fills the drawing from a GML file. Resets only gmlVersion and strokeCount. Every problem is
// reported in one line (reportLoadProblem): a file that cannot be opened ("ERROR!!! PATH NOT
// FOUND!!") or read, no drawing given ("NO GRAPH TO LOAD INTO!"), a file that yields no
// stroke, values that are not numbers, a file cut short. The reader knows no keyboard: after
// missing the caller waits for one key press when someone is at a terminal to give it, as the
// show does after a missing drawing; a damaged drawing is shown as far as it was read.
DrawingLoad loadDrawing(const char* path, Drawing* drawing);

// The same reading over text already in memory (what loadDrawing does once the file is read).
// A stroke with attributes opens like <stroke>, except isdrawing="false" (a pen-up move), which
// is skipped with its points.
DrawingFaults readDrawingText(std::span<const char> text, Drawing& drawing);

} // namespace velq
