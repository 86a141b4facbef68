// Converting one full frame (160x100 pixels to 80x50 cells), ours beside two ASCII-art
// libraries doing the same job at 16 colours with ASCII characters: on a synthetic busy frame,
// and on real frames of the default show (every 47th canvas of a 60 frames a second capture,
// each copied into a working canvas first, as the show has just drawn it, and only the
// conversion timed).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <caca.h>
#include <chafa.h>

#include "display/cell_converter.h"
#include "display/console.h"
#include "display/terminal_encoder.h"
#include "show_capture.h"

namespace {

using namespace velq;

// A busy frame: colour gradients with noise, like a textured scene.
const std::array<Pixel, canvasPixels>& sampleFrame()
{
    static const auto frame = [] {
        std::array<Pixel, canvasPixels> pixels{};
        std::mt19937 random(1);
        for (int y = 0; y < canvasHeight; ++y)
            for (int x = 0; x < canvasWidth; ++x)
                pixels[y * canvasWidth + x] =
                    makePixel(x * 255 / 159, y * 255 / 99, (x + y + random() % 64) & 255, 255);
        return pixels;
    }();
    return frame;
}

constexpr std::size_t showFrameStride = 47;

struct ShowFrames {
    std::string problem;
    std::vector<std::array<Pixel, canvasPixels>> frames;

    ShowFrames()
    {
        const auto dir = bench::showAt60(problem);
        if (dir.empty()) return;
        std::ifstream in(dir / "canvas.bin", std::ios::binary);
        std::array<Pixel, canvasPixels> frame;
        constexpr std::streamoff frameBytes = sizeof frame;
        for (std::streamoff at = 0; in.seekg(at) && in.read(reinterpret_cast<char*>(frame.data()), frameBytes);
             at += frameBytes * static_cast<std::streamoff>(showFrameStride))
            frames.push_back(frame);
        if (frames.empty()) problem = "the capture holds no canvas frames";
    }
};

const ShowFrames& showFrames()
{
    static const ShowFrames loaded;
    return loaded;
}

// Times `convert` on each show frame in turn, the frame copied into a working canvas untimed.
template <typename Convert>
void onShowFrames(benchmark::State& state, Convert convert)
{
    const ShowFrames& show = showFrames();
    if (!show.problem.empty()) return state.SkipWithError(show.problem.c_str());
    static std::array<Pixel, canvasPixels> working;
    std::size_t f = 0;
    for (auto _ : state) {
        working = show.frames[f];
        benchmark::ClobberMemory();
        const auto start = std::chrono::steady_clock::now();
        convert(working);
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        f = (f + 1) % show.frames.size();
    }
    state.SetItemsProcessed(state.iterations() * consoleCells);
    state.counters["frames"] = static_cast<double>(show.frames.size());
}

void BM_ConvertCanvas(benchmark::State& state)
{
    CellBuffer cells{};
    for (auto _ : state) {
        convertCanvas(sampleFrame(), cells);
        benchmark::DoNotOptimize(cells.data());
    }
    state.SetItemsProcessed(state.iterations() * consoleCells);
}
BENCHMARK(BM_ConvertCanvas);

// The cell-by-cell form the fast one is checked against.
void BM_ConvertCanvasPlain(benchmark::State& state)
{
    CellBuffer cells{};
    for (auto _ : state) {
        convertCanvasPlain(sampleFrame(), cells);
        benchmark::DoNotOptimize(cells.data());
    }
    state.SetItemsProcessed(state.iterations() * consoleCells);
}
BENCHMARK(BM_ConvertCanvasPlain);

void BM_PresentCanvasNullConsole(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(presentCanvas(sampleFrame()));
    state.SetItemsProcessed(state.iterations() * consoleCells);
}
BENCHMARK(BM_PresentCanvasNullConsole);

class Libcaca {
public:
    Libcaca()
    {
        canvas_ = caca_create_canvas(consoleColumns, consoleRows);
        dither_ = caca_create_dither(32, canvasWidth, canvasHeight, canvasWidth * 4, 0x000000FF, 0x0000FF00,
                                     0x00FF0000, 0);
        caca_set_dither_charset(dither_, "ascii");
        caca_set_dither_color(dither_, "16");
    }
    ~Libcaca()
    {
        caca_free_dither(dither_);
        caca_free_canvas(canvas_);
    }
    Libcaca(const Libcaca&) = delete;
    Libcaca& operator=(const Libcaca&) = delete;
    void convert(const std::array<Pixel, canvasPixels>& pixels)
    {
        caca_dither_bitmap(canvas_, 0, 0, consoleColumns, consoleRows, dither_, pixels.data());
    }

private:
    caca_canvas_t* canvas_ = nullptr;
    caca_dither_t* dither_ = nullptr;
};

class Chafa {
public:
    Chafa()
    {
        chafa_set_n_threads(1); // one core, like the others
        symbols_ = chafa_symbol_map_new();
        chafa_symbol_map_add_by_tags(symbols_, CHAFA_SYMBOL_TAG_ASCII);
        config_ = chafa_canvas_config_new();
        chafa_canvas_config_set_geometry(config_, consoleColumns, consoleRows);
        chafa_canvas_config_set_canvas_mode(config_, CHAFA_CANVAS_MODE_INDEXED_16);
        chafa_canvas_config_set_symbol_map(config_, symbols_);
        canvas_ = chafa_canvas_new(config_);
    }
    ~Chafa()
    {
        chafa_canvas_unref(canvas_);
        chafa_canvas_config_unref(config_);
        chafa_symbol_map_unref(symbols_);
    }
    Chafa(const Chafa&) = delete;
    Chafa& operator=(const Chafa&) = delete;
    void convert(const std::array<Pixel, canvasPixels>& pixels)
    {
        chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                                     reinterpret_cast<const guint8*>(pixels.data()), canvasWidth, canvasHeight,
                                     canvasWidth * 4);
    }

private:
    ChafaSymbolMap* symbols_ = nullptr;
    ChafaCanvasConfig* config_ = nullptr;
    ChafaCanvas* canvas_ = nullptr;
};

void BM_PeerLibcaca(benchmark::State& state)
{
    Libcaca peer;
    for (auto _ : state) {
        peer.convert(sampleFrame());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * consoleCells);
}
BENCHMARK(BM_PeerLibcaca);

void BM_PeerChafa(benchmark::State& state)
{
    Chafa peer;
    for (auto _ : state) {
        peer.convert(sampleFrame());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * consoleCells);
}
BENCHMARK(BM_PeerChafa);

void BM_ConvertShowFrames(benchmark::State& state)
{
    CellBuffer cells{};
    onShowFrames(state, [&](const std::array<Pixel, canvasPixels>& pixels) { convertCanvas(pixels, cells); });
}
BENCHMARK(BM_ConvertShowFrames)->UseManualTime();

void BM_ConvertPlainShowFrames(benchmark::State& state)
{
    CellBuffer cells{};
    onShowFrames(state, [&](const std::array<Pixel, canvasPixels>& pixels) { convertCanvasPlain(pixels, cells); });
}
BENCHMARK(BM_ConvertPlainShowFrames)->UseManualTime();

void BM_PeerLibcacaShowFrames(benchmark::State& state)
{
    Libcaca peer;
    onShowFrames(state, [&](const std::array<Pixel, canvasPixels>& pixels) { peer.convert(pixels); });
}
BENCHMARK(BM_PeerLibcacaShowFrames)->UseManualTime();

void BM_PeerChafaShowFrames(benchmark::State& state)
{
    Chafa peer;
    onShowFrames(state, [&](const std::array<Pixel, canvasPixels>& pixels) { peer.convert(pixels); });
}
BENCHMARK(BM_PeerChafaShowFrames)->UseManualTime();

} // namespace

namespace {

// A live frame's own work, the conversion and the terminal's bytes, on the show frames in turn:
// back to back as a capture runs them (/0), or each after a 16 ms sleep as the live show's
// pacing has it (/1), where other processes may run and the caches cool. Only the work is timed.
void BM_LiveFrameWork(benchmark::State& state)
{
    const ShowFrames& show = showFrames();
    if (!show.problem.empty()) return state.SkipWithError(show.problem.c_str());
    const bool paced = state.range(0) != 0;
    static std::array<Pixel, canvasPixels> working;
    CellBuffer cells{};
    TerminalEncoder encoder;
    std::string out;
    std::size_t f = 0;
    for (auto _ : state) {
        // The scene draws the canvas after the wake-up, so it is in the cache; the rest may not be.
        if (paced) std::this_thread::sleep_for(std::chrono::milliseconds(16));
        working = show.frames[f];
        benchmark::ClobberMemory();
        const auto start = std::chrono::steady_clock::now();
        convertCanvas(working, cells);
        encoder.encode(cells, consoleColumns, consoleRows, out);
        benchmark::DoNotOptimize(out.data());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        f = (f + 1) % show.frames.size();
    }
}
BENCHMARK(BM_LiveFrameWork)->Arg(0)->Arg(1)->UseManualTime()->Iterations(400);

} // namespace
