// The effects at the show's sizes: one tunnel, rotozoom and warp layer over the 160x100 canvas,
// the filters over the whole canvas, and a plain canvas copy and clear as the baseline that
// every frame pays anyway.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "fx/fast_math.h"
#include "fx/filters.h"
#include "fx/texture_scenes.h"
#include "display/vector_paths.h"
#include "image/image.h"
#include "image/picture_slots.h"

namespace {

using namespace velq;
using Frame = std::array<Pixel, canvasPixels>;

Frame& busyFrame()
{
    static Frame frame = [] {
        Frame f;
        std::mt19937 random(1);
        for (Pixel& p : f) p = random();
        return f;
    }();
    return frame;
}

// A grid of soft round dots with alpha, side x side texels.
Image dots(int side)
{
    Image t;
    t.width = side;
    t.height = side;
    t.pixels.resize(static_cast<std::size_t>(side * side));
    for (int v = 0; v < side; ++v)
        for (int u = 0; u < side; ++u) {
            const int dx = (u & 15) - 8, dy = (v & 15) - 8;
            const int a = std::max(0, 255 - (dx * dx + dy * dy) * 4);
            t.pixels[static_cast<std::size_t>(v * side + u)] = makePixel(u * 4, 255 - v * 4, 200, a);
        }
    return t;
}

// A dot texture like the show's, smaller: 64x64 texels, 16 kB, which stay in the caches.
const Image& dotTexture()
{
    static const Image image = dots(64);
    return image;
}

// The show's size: 256x256 texels, 256 kB a layer.
const Image& showDotTexture()
{
    static const Image image = dots(256);
    return image;
}

void BM_CanvasCopy(benchmark::State& state)
{
    Frame destination{};
    for (auto _ : state) {
        std::copy(busyFrame().begin(), busyFrame().end(), destination.begin());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CanvasCopy);

void BM_CanvasClear(benchmark::State& state)
{
    createCanvas();
    Pixel colour = 0;
    for (auto _ : state) {
        clearCanvas(++colour);
        benchmark::DoNotOptimize(canvas);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CanvasClear);

// A whole-canvas picture blended over the canvas, as the darkening of the tunnel and rotozoom
// scenes is each frame. Argument 0: the plain pixel-by-pixel blend; 1: blitImage in its SSE2
// form; 2: in its AVX2 form (SSE2 where the processor lacks AVX2).
void BM_BlitImage(benchmark::State& state)
{
    createCanvas();
    const VectorPathChoice choice(state.range(0) == 2 ? VectorPath::avx2 : VectorPath::scalar);
    Image picture;
    picture.width = canvasWidth;
    picture.height = canvasHeight;
    std::mt19937 random(3);
    for (int i = 0; i < canvasPixels; ++i) picture.pixels.push_back(random());
    const bool plain = state.range(0) == 0;
    for (auto _ : state) {
        if (plain)
            for (int i = 0; i < canvasPixels; ++i) canvas[i] = blendPixel(picture.pixels[i], canvas[i]);
        else
            blitImage(picture, 0, 0);
        benchmark::DoNotOptimize(canvas);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlitImage)->Arg(0)->Arg(1)->Arg(2);

// One tunnel layer worked out pixel by pixel, geometry included, as the scene drew each layer
// before the two shared it: the plain form the shared one is measured against.
void plainTunnelLayer(float centreX, float centreY, const Image& texture, Frame& frame)
{
    const auto t = static_cast<float>(effectClock);
    const std::uint32_t w = texture.width, h = texture.height;
    const double depthScroll = static_cast<double>(0.1f) * t;
    const double turnScroll = static_cast<double>(0.0001f) * t;
    float cy = centreY;
    Pixel* out = frame.data();
    for (int y = 0; y < canvasHeight; ++y) {
        double dy = y - static_cast<double>(cy);
        const auto dy2 = static_cast<float>(dy * dy);
        if (dy == 0) {
            cy = static_cast<float>(cy + static_cast<double>(0.1f));
            dy = y - static_cast<double>(cy);
        }
        for (int x = 0; x < canvasWidth; ++x, ++out) {
            const double dx = x - static_cast<double>(centreX);
            const float d = fastSqrt(static_cast<float>(static_cast<float>(dx * dx) + dy2));
            std::int32_t column = 0;
            if (d != 0) {
                const auto depth = static_cast<float>((200 / static_cast<double>(d)) * 80);
                column = truncateToInt((depth - depthScroll) * static_cast<std::int32_t>(w) * static_cast<double>(0.004f));
            }
            const float angle = fastAtan(static_cast<float>(dx / dy));
            const auto a = static_cast<float>(angle / static_cast<double>(6.2832f) - turnScroll);
            const std::int32_t row = truncateToInt(static_cast<std::int32_t>(h) * static_cast<double>(a) * 4);
            const Pixel texel = texture.pixels[(static_cast<std::uint32_t>(row) & (h - 1)) * w + (static_cast<std::uint32_t>(column) & (w - 1))];
            *out = blendPixel(texel, *out);
        }
    }
}

void BM_TunnelLayerPlain(benchmark::State& state)
{
    Frame frame = busyFrame();
    std::int32_t clock = 0;
    for (auto _ : state) {
        setEffectClock(clock += 20);
        plainTunnelLayer(136.71875f, 54.6875f, dotTexture(), frame);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TunnelLayerPlain);

// Argument 0: the vanishing point at rest, so its geometry is kept from the frame before;
// 1: the point moves every frame, so each layer works its geometry out afresh.
void BM_TunnelLayer(benchmark::State& state)
{
    Frame frame = busyFrame();
    const bool moving = state.range(0) != 0;
    std::int32_t clock = 0;
    float centreX = 136.71875f;
    for (auto _ : state) {
        setEffectClock(clock += 20);
        if (moving) centreX = centreX < 150 ? centreX + 0.25f : 130;
        tunnel(centreX, 54.6875f, dotTexture(), frame);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TunnelLayer)->Arg(0)->Arg(1);

// The tunnel scene's pictures in their slots (a darkening picture, two dot textures) on a
// fresh canvas, taken out again at the end.
struct TunnelPictures {
    explicit TunnelPictures(const Image& layers = dotTexture())
    {
        createCanvas();
        Image darkening;
        darkening.width = canvasWidth;
        darkening.height = canvasHeight;
        darkening.pixels.assign(canvasPixels, makePixel(0, 0, 0, 40));
        imageTable[darkeningSlot] = darkening;
        imageTable[firstDotsSlot] = layers;
        imageTable[secondDotsSlot] = layers;
    }
    ~TunnelPictures()
    {
        for (int slot : {darkeningSlot, firstDotsSlot, secondDotsSlot}) imageTable[slot] = Image{};
    }
    TunnelPictures(const TunnelPictures&) = delete;
    TunnelPictures& operator=(const TunnelPictures&) = delete;
};

// The whole scene on the canvas: darkening picture and two layers. Argument 0: the point has
// settled on its target; 1: it glides, a new point every frame.
void BM_TunnelScene(benchmark::State& state)
{
    const TunnelPictures pictures;
    const bool moving = state.range(0) != 0;
    tunnelCentre = {200, 80};
    std::int32_t frameTime = 0;
    for (auto _ : state) {
        if (moving) tunnelCentre.x = tunnelCentre.x < 150 ? tunnelCentre.x + 0.25f : 130;
        tunnelScene(frameTime += 20, 0);
        benchmark::DoNotOptimize(canvas);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TunnelScene)->Arg(0)->Arg(1);

// The tunnel scene with the show's texture size, its point come to rest as in most of the show's
// frames: back to back (/0), as a capture draws it; each frame after a 16 ms sleep (/1), as the
// live show's pacing has it; after the sleep and a walk over 32 MB (/2), as when other programs
// ran on the core meanwhile and emptied its caches (a live show shares the machine with the
// terminal and whatever else runs); and after 16 ms of spinning on the clock (/3), which touches
// no memory but keeps the core awake: against /1 it tells what the sleep itself costs (an idle
// core's power states, a virtual processor given up to the host).
void BM_TunnelScenePaced(benchmark::State& state)
{
    const TunnelPictures pictures(showDotTexture());
    const bool sleeps = state.range(0) == 1 || state.range(0) == 2;
    const bool spins = state.range(0) == 3;
    std::vector<std::uint8_t> neighbour(state.range(0) == 2 ? 32u << 20 : 0);
    tunnelCentre = {200, 80};
    std::int32_t frameTime = 0;
    std::uint8_t seen = 0;
    for (auto _ : state) {
        if (sleeps) std::this_thread::sleep_for(std::chrono::milliseconds(16));
        if (spins)
            for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(16);
                 std::chrono::steady_clock::now() < end;) {
            }
        for (std::size_t i = 0; i < neighbour.size(); i += 64) seen = static_cast<std::uint8_t>(seen + ++neighbour[i]);
        const auto start = std::chrono::steady_clock::now();
        tunnelScene(frameTime += 20, 0);
        benchmark::DoNotOptimize(canvas);
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_TunnelScenePaced)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Iterations(400);

// Argument 0: the scalar form; 1: the AVX2 form where the processor has it.
void BM_RotozoomLayer(benchmark::State& state)
{
    const VectorPathChoice choice(state.range(0) != 0 ? VectorPath::avx2 : VectorPath::scalar);
    Frame frame = busyFrame();
    float t = 0;
    for (auto _ : state) {
        t += 20;
        rotozoom(t * 0.002f, 1.5f, 3.0f, dotTexture(), frame);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RotozoomLayer)->Arg(0)->Arg(1);

// The whole rotozoom scene with the tunnel's pictures: darkening picture and two layers.
// Argument 0: the scalar form; 1: the AVX2 form.
void BM_RotozoomScene(benchmark::State& state)
{
    const TunnelPictures pictures;
    const VectorPathChoice choice(state.range(0) != 0 ? VectorPath::avx2 : VectorPath::scalar);
    std::int32_t frameTime = 0;
    for (auto _ : state) {
        frameTime += 20;
        rotozoomScene(frameTime, frameTime / 2);
        benchmark::DoNotOptimize(canvas);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RotozoomScene)->Arg(0)->Arg(1);

void BM_Warp(benchmark::State& state)
{
    Frame frame = busyFrame();
    std::int32_t clock = 0;
    for (auto _ : state) {
        setEffectClock(clock += 20);
        warp(frame, 0, 0, canvasWidth, canvasHeight, dotTexture());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Warp);

// Each filter works on a fresh copy of the busy frame; the copy is the baseline above.
void BM_BoxBlur(benchmark::State& state)
{
    Frame frame;
    const auto radius = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        frame = busyFrame();
        boxBlur(frame, 0, 0, canvasWidth, canvasHeight, radius);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BoxBlur)->Arg(1)->Arg(3)->Arg(16);

// The blur summed afresh for every pixel, for comparison with the sliding window.
void BM_BoxBlurSummingAfresh(benchmark::State& state)
{
    Frame frame;
    std::array<Pixel, canvasWidth> scratch;
    const auto radius = static_cast<std::int32_t>(state.range(0));
    auto pass = [&](int lines, int length, int lineStep, int step) {
        for (int line = 0; line < lines; ++line) {
            Pixel* first = frame.data() + line * lineStep;
            for (int i = 0; i < length; ++i) {
                unsigned r = 0, g = 0, b = 0, n = 0;
                for (int k = std::max(0, i - radius); k <= std::min(length - 1, i + radius); ++k, ++n) {
                    const Pixel p = first[k * step];
                    r += pixelRed(p);
                    g += pixelGreen(p);
                    b += pixelBlue(p);
                }
                scratch[i] = makePixel(r / n, g / n, b / n, pixelAlpha(first[i * step]));
            }
            for (int i = 0; i < length; ++i) first[i * step] = scratch[i];
        }
    };
    for (auto _ : state) {
        frame = busyFrame();
        pass(canvasHeight, canvasWidth, canvasWidth, 1);
        pass(canvasWidth, canvasHeight, 1, canvasWidth);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BoxBlurSummingAfresh)->Arg(1)->Arg(3)->Arg(16);

void BM_AddNoise(benchmark::State& state)
{
    Frame frame;
    for (auto _ : state) {
        frame = busyFrame();
        addNoise(frame, 0, 0, canvasWidth, canvasHeight, 240);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AddNoise);

void BM_ApplyLevels(benchmark::State& state)
{
    Frame frame;
    for (auto _ : state) {
        frame = busyFrame();
        applyLevels(frame, 0, 0, canvasWidth, canvasHeight, 120, 240);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ApplyLevels);

} // namespace
