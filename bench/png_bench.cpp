// One PNG frame of capture: the 4-bit palette encoder beside the 24-bit RGB picture that
// stb_image_write made of the same cells before.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "display/cell_converter.h"
#include "display/glyph_renderer.h"

namespace {

using namespace velq;

// The cells of a busy frame: gradients and noise, many glyphs and colours.
const CellBuffer& busyCells()
{
    static const CellBuffer cells = [] {
        static std::array<Pixel, canvasPixels> pixels{};
        std::mt19937 random(3);
        for (int y = 0; y < canvasHeight; ++y)
            for (int x = 0; x < canvasWidth; ++x)
                pixels[y * canvasWidth + x] = makePixel(x * 255 / 159, y * 255 / 99, (x * y + random() % 96) & 255, 255);
        CellBuffer c{};
        convertCanvas(pixels, c);
        return c;
    }();
    return cells;
}

void BM_CellsPngIndexed(benchmark::State& state)
{
    CellsPngEncoder encoder;
    std::string problem;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = encoder.encode(busyCells(), problem).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CellsPngIndexed);

void BM_CellsPngRgbStb(benchmark::State& state)
{
    auto image = std::make_unique<CellImage>();
    int length = 0;
    for (auto _ : state) {
        renderCells(busyCells(), *image);
        unsigned char* png = stbi_write_png_to_mem(image->data(), cellImageStride, cellImageWidth, cellImageHeight, 3, &length);
        benchmark::DoNotOptimize(png);
        std::free(png);
    }
    state.counters["bytes"] = length;
}
BENCHMARK(BM_CellsPngRgbStb);

} // namespace
