// Reads GML drawings with a small tag scanner: strokes, points, their x, y, z and time, and the
// GML version in the gml tag's spec attribute; every other token passes through without effect.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "gml/drawing.h"
#include "io/files.h"

namespace velq {

// How a drawing file was taken: read whole; read, but damaged (no stroke, a value that is not a
// number, cut short) with the damage reported; not read (a read failure or no record to fill),
// the record left as it was; or missing, the file could not be opened.
enum class DrawingLoad { loaded, damaged, unreadable, missing };

// What the reader met that a drawing should not hold, beside the strokes it read.
struct DrawingFaults {
    // Values with text that is not wholly a decimal number, or whose number lies outside a
    // float's range (read as 0).
    std::int32_t nonNumbers = 0;
    std::string firstNonNumber;       // the first of them, as written
    bool cutShort = false;            // the file ends inside an element
};

// The largest drawing file read: a whole recording of 64 strokes of 512 points takes under
// 3 MiB even with every attribute spelt out.
constexpr std::size_t maxDrawingFileBytes = std::size_t{32} << 20;

// Fills the drawing from a GML file. Resets only gmlVersion and strokeCount. Every problem is
// reported in one line (reportLoadProblem): a file that is not there ("ERROR!!! PATH NOT
// FOUND!!") or cannot be read (with the system's reason, or the kind of what is no file, or
// its size past maxDrawingFileBytes), no drawing given ("NO GRAPH TO LOAD INTO!"), a file
// that yields no stroke, values that are not numbers, a file cut short. stop, asked between
// blocks of the read, ends it (unreadable, nothing reported). The reader knows no keyboard:
// after missing the caller waits for one key press when someone is at a terminal to give it,
// as the show does after a missing drawing; a damaged drawing is shown as far as it was read.
DrawingLoad loadDrawing(const char* path, Drawing* drawing, StopTest stop = nullptr);

// The same reading over text already in memory (what loadDrawing does once the file is read).
// A stroke with attributes opens like <stroke>, except isdrawing="false" (a pen-up move), which
// is skipped with its points.
DrawingFaults readDrawingText(std::span<const char> text, Drawing& drawing);

} // namespace velq
