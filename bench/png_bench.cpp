// One PNG frame of capture: the 4-bit palette encoder beside the 24-bit RGB picture that
// stb_image_write made of the same cells before; and the show's own frames through each deflate
// the encoder can take, zlib's level 1 (the bytes libpng wrote) being the one to compare with.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "display/cell_converter.h"
#include "display/glyph_renderer.h"
#include "show_capture.h"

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
    // Two frames in turn, one cell apart: the encoder does not encode a repeated frame again.
    CellsPngEncoder encoder;
    std::array<CellBuffer, 2> frames = {busyCells(), busyCells()};
    frames[1][0].attributes ^= 0x11;
    std::string problem;
    std::size_t bytes = 0, turn = 0;
    for (auto _ : state) {
        bytes = encoder.encode(frames[turn ^= 1], problem).size();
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

// Frames spread evenly over the show at 60 frames a second: few enough that libdeflate's
// slowest levels take seconds, not minutes, every scene still in.
struct ShowFrames {
    static constexpr std::size_t sampled = 64;
    std::string problem;
    std::vector<CellBuffer> frames;

    ShowFrames()
    {
        const auto dir = bench::showAt60(problem);
        if (dir.empty()) return;
        std::ifstream in(dir / "cells.bin", std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t count = bytes.size() / (2 * consoleCells);
        if (count < sampled) {
            problem = "the capture holds too few frames";
            return;
        }
        for (std::size_t k = 0; k < sampled; ++k) {
            const std::size_t first = (k * count / sampled) * 2 * consoleCells;
            CellBuffer& cells = frames.emplace_back();
            for (int i = 0; i < consoleCells; ++i) {
                cells[i].character = static_cast<std::uint8_t>(bytes[first + 2 * i]);
                cells[i].attributes = static_cast<std::uint8_t>(bytes[first + 2 * i + 1]);
            }
        }
    }
};

const ShowFrames& showFrames()
{
    static const ShowFrames frames;
    return frames;
}

// The sampled frames one after another, as the capture's worker takes them; bytes is the
// mean PNG size.
void BM_ShowFramesPng(benchmark::State& state, PngDeflate::Library library)
{
    const ShowFrames& show = showFrames();
    if (!show.problem.empty()) {
        state.SkipWithError(show.problem.c_str());
        return;
    }
    CellsPngEncoder encoder(PngDeflate{library, static_cast<int>(state.range(0))});
    std::string problem;
    double bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const CellBuffer& cells : show.frames) bytes += static_cast<double>(encoder.encode(cells, problem).size());
        benchmark::DoNotOptimize(bytes);
    }
    if (!problem.empty()) state.SkipWithError(problem.c_str());
    const auto frames = static_cast<double>(show.frames.size());
    state.counters["bytes"] = bytes / frames;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_ShowFramesPng, zlib, PngDeflate::Library::zlib)->Arg(1)->Arg(2)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowFramesPng, libdeflate, PngDeflate::Library::libdeflate)->DenseRange(1, 12)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShowFramesPng, rows, PngDeflate::Library::rows)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
