// The stroke renderer's line: drawLine with the brush setBrushSize chose, worked out a canvas
// row at a time instead of a brush footprint at a time.
#pragma once

#include <array>
#include <cstdint>

#include "display/canvas.h"

namespace velq {

class BrushPen {
public:
    // Leaves the canvas exactly as drawLine(x0, y0, x1, y1, colour) does with the current
    // brush. Lines far outside the canvas, brushes wider than any drawing uses and plot
    // routines other than putPixel and plotBrush are handed to drawLine itself.
    void line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Pixel colour);

    static constexpr std::int32_t widestBrush = 1024;

private:
    // The pixels one point of the line sets: rows dy = -reach .. reach, each the run of
    // columns dx = -halfWidth[reach + dy] .. halfWidth[reach + dy]. Worked out again only when
    // the brush changes, which a stroke's neighbouring segments seldom do.
    void fit(PlotRoutine routine, std::int32_t size);
    PlotRoutine routine_ = nullptr;
    std::int32_t size_ = 0;
    std::int32_t reach_ = 0;
    std::array<std::int32_t, widestBrush> halfWidth_{};
    // Widen the rows' runs by the footprints of consecutive points on row y, columns between
    // the two ends; or on column x, rows between the two ends. Rows outside top..bottom are left.
    void coverRowRun(std::int32_t y, std::int32_t xEnd, std::int32_t xOtherEnd, std::int32_t top, std::int32_t bottom);
    void coverColumnRun(std::int32_t x, std::int32_t yEnd, std::int32_t yOtherEnd, std::int32_t top, std::int32_t bottom);
    // Each row's run of set pixels, for the rows the line reaches.
    std::array<std::int32_t, canvasHeight> left_{}, right_{};
};

} // namespace velq
