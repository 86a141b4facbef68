// Any bytes as a GML file: the reader must stay inside its record and keep the counts in range,
// and what it read is replayed as the show and the preview draw it, whatever the values.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "display/canvas.h"
#include "gml/gml_reader.h"
#include "gml/preview.h"
#include "gml/stroke_renderer.h"

namespace {
// Reused between inputs, as a drawing slot is: fields the file does not give keep their values.
velq::Drawing drawing;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const velq::CanvasView pixels = velq::createCanvas();
    (void)pixels;
    velq::readDrawingText({reinterpret_cast<const char*>(data), size}, drawing);
    if (drawing.strokeCount < 0 || drawing.strokeCount > velq::maxStrokes) __builtin_trap();
    for (const velq::Stroke& stroke : drawing.strokes)
        if (stroke.pointCount < 0 || stroke.pointCount > velq::maxPoints) __builtin_trap();
    if (std::memchr(drawing.gmlVersion.data(), 0, drawing.gmlVersion.size()) == nullptr) __builtin_trap();
    // The show's renderer at a moment and a placement taken from the input's last bytes, and
    // the preview's segment walk late enough for every point that is due at all.
    std::int32_t at[2] = {1000, 0};
    if (size >= 8) std::memcpy(at, data + size - 8, sizeof at);
    velq::drawStrokes(&drawing, at[0], 0.5f, 2.0f, 0xFFFFFF, at[1] % 200, (at[1] >> 8) % 200,
                      static_cast<float>((at[1] >> 16) & 7) * 0.5f);
    velq::drawPreviewFrame(drawing, at[0] & 0xFFFF);
    return 0;
}
