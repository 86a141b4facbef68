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

bool replayDrawing(const Drawing& drawing, FrameClock& clock, StopTest stopRequested, FrameSink* sink)
{
    const ConstCanvasView pixels(canvas, canvasPixels);
    for (std::int64_t frame = 0;; ++frame) {
        const std::int32_t elapsedMs = clock.startFrame();
        if (static_cast<std::uint32_t>(elapsedMs) >= previewDurationMs) return true;
        if (stopRequested && stopRequested()) return false;
        drawPreviewFrame(drawing, elapsedMs);
        presentCanvas(pixels);
        if (sink) sink->take({.index = frame, .t = elapsedMs, .events = {}, .cells = cellBuffer, .pixels = pixels});
        clock.waitForNextFrame();
    }
}

bool previewDrawing(const char* path, FrameClock& clock, void (*afterLoadError)(), StopTest stopRequested,
                    FrameSink* sink)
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
    if (loadDrawing(path, &record, stopRequested) == DrawingLoad::missing && afterLoadError) afterLoadError();
    if (stopRequested && stopRequested()) return false;
    return replayDrawing(record, clock, stopRequested, sink);
}

} // namespace velq
