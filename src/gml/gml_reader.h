// Reads GML drawings with a small tag scanner: strokes, points, their x, y, z and time, and the
// GML version in the gml tag's spec attribute; every other token passes through without effect.
#pragma once

#include <span>

#include "gml/drawing.h"

namespace velq {

// Fills the drawing from a GML file. Resets only gmlVersion and strokeCount. Returns false when
// nothing was read: the file could not be opened ("ERROR!!! PATH NOT FOUND!!") or read, or
// no drawing was given ("NO GRAPH TO LOAD INTO!"); the message has been reported
// (reportLoadProblem) and the record is left as it was. The reader knows no keyboard: after
// false the caller waits for one key press when someone is at a terminal to give it, as the
// show does after a missing drawing.
bool loadDrawing(const char* path, Drawing* drawing);

// The same reading over text already in memory (what loadDrawing does once the file is read).
void readDrawingText(std::span<const char> text, Drawing& drawing);

} // namespace velq
