// Any bytes as a TGA file, then blended onto the canvas at a position taken from the input:
// a picture either decodes whole or is refused, and a blit never leaves the canvas. Pictures
// up to the loader's own limit are tried: what a file can claim is bounded by its size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "display/canvas.h"
#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const velq::CanvasView pixels = velq::createCanvas();
    (void)pixels;
    velq::Image image;
    std::string problem;
    std::size_t missing = 0;
    if (velq::decodeTgaImage({data, size}, image, problem, missing)) {
        if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height || image.pixels.empty())
            __builtin_trap();
        if (missing >= image.pixels.size() || image.pixels.size() > velq::pixelCapacity(size, 3))
            __builtin_trap(); // at least one pixel present, and no more claimed than the file holds
        std::int32_t at[2] = {0, 0};
        if (size >= 26) std::memcpy(at, data + size - 8, sizeof at);
        velq::blitImage(image, at[0] % 400, at[1] % 400);
        velq::blitImage(image, at[0], at[1]);
    } else if (!image.pixels.empty() || image.width != 0 || image.height != 0) {
        __builtin_trap();
    }
    return 0;
}
