#include "gml/preview.h"

#include <cmath>

#include "display/canvas.h"
#include "display/console.h"
#include "gml/gml_reader.h"
#include "gml/stroke_renderer.h"

namespace velq {

std::int32_t previewBrushMemory = 0;

float previewFactor(float speed)
{
    if (speed == 0.0f || std::isnan(speed)) return 0.0f;
    const auto factor = static_cast<float>(8.0 / speed);
    return factor > 8.0f ? 8.0f : factor;
}

void drawPreviewFrame(const Drawing& drawing, std::int32_t elapsedMs)
{
    // Slow pulse of the brush: period 2π / 0.002, about 3142 ms; half runs from 0 to 1.
    const double pulse = 1.0 + std::sin(elapsedMs * 0.002);
    const auto half = static_cast<float>(0.5 * pulse);
    const auto elapsed = static_cast<float>(elapsedMs);

    clearCanvas(0);
    // A recorded second is shown after 500 ms.
    const StrokeReplay replay{.now = elapsed,
                              .timeScale = 500.0,
                              .weight = previewFactor,
                              .newShare = 0.5,
                              .memory = &previewBrushMemory,
                              .brushFrom = 0.0f,
                              .brushRange = half,
                              .red = 200,
                              .green = 200,
                              .blue = 200};
    replayStrokes(drawing, replay);
}

bool replayDrawing(const Drawing& drawing, TickSource ticks, StopTest stopRequested)
{
    const ConstCanvasView pixels(canvas, canvasPixels);
    const std::uint32_t start = ticks();
    while (ticks() - start < previewDurationMs) {
        if (stopRequested && stopRequested()) return false;
        const auto elapsedMs = static_cast<std::int32_t>(ticks() - start);
        drawPreviewFrame(drawing, elapsedMs);
        presentCanvas(pixels);
    }
    return true;
}

bool previewDrawing(const char* path, TickSource ticks, void (*afterLoadError)(), StopTest stopRequested)
{
    // About half a megabyte: static, and emptied here so that every call starts from zero.
    static Drawing record;
    record.gmlVersion.fill('\0');
    record.strokeCount = 0;
    for (Stroke& stroke : record.strokes) {
        stroke.pointCount = 0;
        stroke.points.fill(StrokePoint{});
        stroke.times.fill(0.0f);
    }
    if (loadDrawing(path, &record) == DrawingLoad::missing && afterLoadError) afterLoadError();
    if (stopRequested && stopRequested()) return false;
    return replayDrawing(record, ticks, stopRequested);
}

} // namespace velq
