#include "gml/brush_line.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace velq {

namespace {

// Beyond this the line goes to drawLine, which walks only the steps that reach the canvas.
// Within it no pixel comes near putPixel's 16-bit wrap.
constexpr std::int32_t nearLimit = 8192;

bool near(std::int32_t v) { return v >= -nearLimit && v <= nearLimit; }

} // namespace

void BrushPen::fit(PlotRoutine routine, std::int32_t size)
{
    if (routine == routine_ && size == size_) return;
    routine_ = routine;
    size_ = size;
    reach_ = 0;
    halfWidth_[0] = 0; // putPixel's single pixel
    if (routine != plotBrush) return;
    // plotBrush sets the offsets with dx^2 + dy^2 < r^2 (r = size / 2): no offset at distance r
    // passes, so its lopsided range of offsets makes no difference and every row is a run.
    const std::int32_t r = size / 2;
    reach_ = r - 1;
    for (std::int32_t dy = -reach_; dy <= reach_; ++dy) {
        // The largest dx with dx^2 <= r^2 - dy^2 - 1: the root of so small an integer is exact
        // enough that truncating it never misses a square.
        halfWidth_[static_cast<std::size_t>(reach_ + dy)] =
            static_cast<std::int32_t>(std::sqrt(static_cast<double>(r * r - dy * dy - 1)));
    }
}

void BrushPen::coverRowRun(std::int32_t y, std::int32_t xEnd, std::int32_t xOtherEnd, std::int32_t top, std::int32_t bottom)
{
    const std::int32_t lowX = std::min(xEnd, xOtherEnd);
    const std::int32_t highX = std::max(xEnd, xOtherEnd);
    const std::int32_t from = std::max(y - reach_, top);
    const std::int32_t to = std::min(y + reach_, bottom);
    // A run whose footprint reaches none of the line's rows on the canvas (far above or below
    // it) has no row of the footprint to look up.
    if (from > to) return;
    // Row `row` takes the footprint's row row - y.
    const std::int32_t* half = &halfWidth_[static_cast<std::size_t>(reach_ + from - y)];
    for (std::int32_t k = 0; k <= to - from; ++k) {
        const auto r = static_cast<std::size_t>(from + k);
        left_[r] = std::min(left_[r], lowX - half[k]);
        right_[r] = std::max(right_[r], highX + half[k]);
    }
}

void BrushPen::coverColumnRun(std::int32_t x, std::int32_t yEnd, std::int32_t yOtherEnd, std::int32_t top,
                              std::int32_t bottom)
{
    const std::int32_t lowY = std::min(yEnd, yOtherEnd);
    const std::int32_t highY = std::max(yEnd, yOtherEnd);
    const std::int32_t from = std::max(lowY - reach_, top);
    const std::int32_t to = std::min(highY + reach_, bottom);
    for (std::int32_t row = from; row <= to; ++row) {
        const std::int32_t nearest = std::clamp(row, lowY, highY);
        const std::int32_t half = halfWidth_[static_cast<std::size_t>(reach_ + row - nearest)];
        const auto r = static_cast<std::size_t>(row);
        left_[r] = std::min(left_[r], x - half);
        right_[r] = std::max(right_[r], x + half);
    }
}

void BrushPen::line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Pixel colour)
{
    if ((plotRoutine != putPixel && plotRoutine != plotBrush) || brushSize > widestBrush || !near(x0) ||
        !near(y0) || !near(x1) || !near(y1)) {
        drawLine(x0, y0, x1, y1, colour);
        return;
    }
    fit(plotRoutine, brushSize);

    // drawLine's 8.8 DDA: points i = 1..n at ((x0 << 8) + i*sx) >> 8, ((y0 << 8) + i*sy) >> 8.
    const std::int32_t dx = x1 - x0;
    const std::int32_t dy = y1 - y0;
    const std::int32_t n = std::max(std::abs(dx), std::abs(dy)) + 1;
    const std::int32_t sx = dx * 256 / n;
    const std::int32_t sy = dy * 256 / n;
    const auto xAt = [&](std::int32_t i) { return (x0 * 256 + i * sx) >> 8; };
    const auto yAt = [&](std::int32_t i) { return (y0 * 256 + i * sy) >> 8; };

    // Every point sets the same colour, so the line sets the union of its footprints. In a
    // row that union is one run: |sx| and |sy| are below 256, so from point to point x moves
    // at most one column and y never turns back; the points reaching a row are then
    // consecutive, and each one's run holds its own column, next to the one before.
    const std::int32_t top = std::max(std::min(yAt(1), yAt(n)) - reach_, 0);
    const std::int32_t bottom = std::min(std::max(yAt(1), yAt(n)) + reach_, canvasHeight - 1);
    if (top > bottom) return;
    std::fill(left_.begin() + top, left_.begin() + bottom + 1, std::numeric_limits<std::int32_t>::max());
    std::fill(right_.begin() + top, right_.begin() + bottom + 1, std::numeric_limits<std::int32_t>::min());
    // Consecutive points along the line's minor axis share a coordinate: their footprints are
    // taken a run at a time. Points of one row span the columns between the run's ends, so each
    // footprint row widens by them; points of one column reach each row with the footprint row
    // of the nearest point, the widest of theirs, as the footprint narrows away from its middle.
    const bool steep = std::abs(dy) > std::abs(dx);
    std::int32_t runStart = 1;
    for (std::int32_t i = 1; i <= n; ++i) {
        if (i < n && (steep ? xAt(i + 1) == xAt(runStart) : yAt(i + 1) == yAt(runStart))) continue;
        if (steep)
            coverColumnRun(xAt(runStart), yAt(runStart), yAt(i), top, bottom);
        else
            coverRowRun(yAt(runStart), xAt(runStart), xAt(i), top, bottom);
        runStart = i + 1;
    }
    for (std::int32_t row = top; row <= bottom; ++row) {
        const auto r = static_cast<std::size_t>(row);
        const std::int32_t from = std::max(left_[r], 0);
        const std::int32_t to = std::min(right_[r], canvasWidth - 1);
        Pixel* rowPixels = canvas + row * canvasWidth;
        if (from <= to) fillPixels(rowPixels + from, rowPixels + to + 1, colour);
    }
}

} // namespace velq
