#include "fx/filters.h"

#include <algorithm>
#include <array>

#include "fx/fast_math.h"
#include "display/vector_paths.h"

#if VELQ_X86
#include <immintrin.h>
#endif

namespace velq {
namespace {

struct Rect {
    std::int32_t left, top, right, bottom;
    bool empty() const { return left >= right || top >= bottom; }
};

Rect clampRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    Rect r{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
           static_cast<std::int16_t>(right), static_cast<std::int16_t>(bottom)};
    if (r.left < 0) r.left = 0;
    if (r.right > canvasWidth) r.right = canvasWidth;
    if (r.top < 0) r.top = 0;
    if (r.bottom > canvasHeight) r.bottom = canvasHeight;
    return r;
}

constexpr Pixel alphaMask = 0xFF000000u;

// Truncating division of a window sum by its sample count n as a multiply and shift:
// sum / n == (sum * (floor(2^32 / n) + 1)) >> 32 whenever sum < 2^32 / n. A window holds at most
// one line of the canvas, so n <= 160 and sum <= 255 * n, far inside that bound.
constexpr std::int32_t maxWindow = std::max(canvasWidth, canvasHeight);
static_assert(255ull * maxWindow * maxWindow < (1ull << 32));
constexpr auto windowReciprocals = [] {
    std::array<std::uint64_t, maxWindow + 1> table{};
    for (std::uint64_t n = 1; n <= maxWindow; ++n) table[n] = (1ull << 32) / n + 1;
    return table;
}();

// The blur's scratch line, shared by both passes; it lives for the whole run so that no frame
// allocates.
std::array<Pixel, maxWindow> blurScratch;

// Blurs one line of length pixels, stride apart, with a window of radius clipped to the line.
// Plain meaning: out[i] = sum(line[k] for max(0, i - radius) <= k <= min(length - 1, i + radius))
// / count, per channel, truncated. The window slides: one sample enters and one leaves per step,
// so the cost does not depend on the radius.
void blurLine(Pixel* line, std::int32_t stride, std::int32_t length, std::int32_t radius)
{
    std::uint32_t sumR = 0, sumG = 0, sumB = 0;
    // Window [lo, hi] for i = 0.
    std::int32_t hi = std::min(radius, length - 1);
    for (std::int32_t k = 0; k <= hi; ++k) {
        const Pixel p = line[k * stride];
        sumR += pixelRed(p);
        sumG += pixelGreen(p);
        sumB += pixelBlue(p);
    }
    std::int32_t lo = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        const std::uint64_t m = windowReciprocals[hi - lo + 1];
        blurScratch[i] = makePixel(static_cast<std::uint32_t>(sumR * m >> 32),
                                   static_cast<std::uint32_t>(sumG * m >> 32),
                                   static_cast<std::uint32_t>(sumB * m >> 32));
        // Slide to i + 1: the sample at i - radius leaves, the one at i + 1 + radius enters.
        if (i - radius >= 0) {
            const Pixel p = line[lo * stride];
            sumR -= pixelRed(p);
            sumG -= pixelGreen(p);
            sumB -= pixelBlue(p);
            ++lo;
        }
        if (i + 1 + radius < length) {
            const Pixel p = line[(i + 1 + radius) * stride];
            sumR += pixelRed(p);
            sumG += pixelGreen(p);
            sumB += pixelBlue(p);
            ++hi;
        }
    }
    for (std::int32_t i = 0; i < length; ++i) {
        Pixel& p = line[i * stride];
        p = (p & alphaMask) | blurScratch[i];
    }
}

#if VELQ_X86
// The same division in 32 bits: sum / n == (sum * (floor(2^23 / n) + 1)) >> 23 while
// sum * n < 2^23, and sum <= 255 * n keeps that for n <= 181; the product stays below 2^32.
constexpr auto windowReciprocals23 = [] {
    std::array<std::uint32_t, maxWindow + 1> table{};
    for (std::uint32_t n = 1; n <= maxWindow; ++n) table[n] = (1u << 23) / n + 1;
    return table;
}();
static_assert(255ull * maxWindow * maxWindow < (1ull << 23));
static_assert(255ull * maxWindow * windowReciprocals23[maxWindow] < (1ull << 32) &&
              255ull * windowReciprocals23[1] < (1ull << 32));

__attribute__((target("avx2"))) inline __m128i channelLanes(Pixel p)
{
    return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(p)));
}

// blurLine with a pixel's four channels side by side as 32-bit lanes of one register: one
// addition and one subtraction slide the window for all of them. The alpha lane is summed
// too, but never stored.
__attribute__((target("avx2"))) void blurLineAvx2(Pixel* line, std::int32_t stride, std::int32_t length,
                                                   std::int32_t radius)
{
    __m128i sum = _mm_setzero_si128();
    std::int32_t hi = std::min(radius, length - 1);
    for (std::int32_t k = 0; k <= hi; ++k) sum = _mm_add_epi32(sum, channelLanes(line[k * stride]));
    std::int32_t lo = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        const __m128i reciprocal = _mm_set1_epi32(static_cast<int>(windowReciprocals23[hi - lo + 1]));
        const __m128i mean = _mm_srli_epi32(_mm_mullo_epi32(sum, reciprocal), 23);
        const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(mean, mean), mean);
        blurScratch[i] = static_cast<Pixel>(_mm_cvtsi128_si32(bytes)) & ~alphaMask;
        if (i - radius >= 0) {
            sum = _mm_sub_epi32(sum, channelLanes(line[lo * stride]));
            ++lo;
        }
        if (i + 1 + radius < length) {
            sum = _mm_add_epi32(sum, channelLanes(line[(i + 1 + radius) * stride]));
            ++hi;
        }
    }
    for (std::int32_t i = 0; i < length; ++i) {
        Pixel& p = line[i * stride];
        p = (p & alphaMask) | blurScratch[i];
    }
}
#endif

std::uint8_t clampByte(std::int32_t v)
{
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

} // namespace

void boxBlur(CanvasView pixels, std::int32_t left, std::int32_t top, std::int32_t right,
             std::int32_t bottom, std::int32_t radius)
{
    const std::int32_t r = static_cast<std::uint8_t>(radius);
    if (r == 0) return;
    const Rect rect = clampRect(left, top, right, bottom);
    if (rect.empty()) return;
    const std::int32_t width = rect.right - rect.left;
    const std::int32_t height = rect.bottom - rect.top;
#if VELQ_X86
    const auto line = vectorPath() == VectorPath::avx2 ? blurLineAvx2 : blurLine;
#else
    const auto line = blurLine;
#endif
    for (std::int32_t y = rect.top; y < rect.bottom; ++y)
        line(pixels.data() + y * canvasWidth + rect.left, 1, width, r);
    for (std::int32_t x = rect.left; x < rect.right; ++x)
        line(pixels.data() + rect.top * canvasWidth + x, canvasWidth, height, r);
}

NoiseRandom::NoiseRandom(std::uint32_t seed)
{
    // glibc's srandom: a seed of 0 counts as 1; 16807 * x mod (2^31 - 1) by Schrage's method.
    std::int32_t word = seed == 0 ? 1 : static_cast<std::int32_t>(seed);
    state_[0] = static_cast<std::uint32_t>(word);
    for (int i = 1; i < degree; ++i) {
        const std::int32_t high = word / 127773, low = word % 127773;
        word = 16807 * low - 2836 * high;
        if (word < 0) word += 2147483647;
        state_[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(word);
    }
    for (int i = 0; i < 10 * degree; ++i) next();
}

NoiseRandom& noiseRandom()
{
    static NoiseRandom sequence;
    return sequence;
}

void addNoise(CanvasView pixels, std::int32_t left, std::int32_t top, std::int32_t right,
              std::int32_t bottom, std::int32_t amplitude)
{
    const std::int32_t a = static_cast<std::uint8_t>(amplitude);
    if (a == 0) return;
    const Rect rect = clampRect(left, top, right, bottom);
    if (rect.empty()) return;
    // Drawn from a copy the pixel writes cannot alias, then kept.
    NoiseRandom random = noiseRandom();
    for (std::int32_t y = rect.top; y < rect.bottom; ++y)
        for (std::int32_t x = rect.left; x < rect.right; ++x) {
            Pixel& p = pixels[y * canvasWidth + x];
            const std::int32_t o = random.next() % a - a / 2;
            p = makePixel(clampByte(pixelRed(p) + o), clampByte(pixelGreen(p) + o),
                          clampByte(pixelBlue(p) + o), pixelAlpha(p));
        }
    noiseRandom() = random;
}

void applyLevels(CanvasView pixels, std::int32_t left, std::int32_t top, std::int32_t right,
                 std::int32_t bottom, std::int32_t low, std::int32_t high)
{
    const Rect rect = clampRect(left, top, right, bottom);
    if (rect.empty()) return;
    const std::int32_t lo = static_cast<std::int16_t>(low);
    const std::int32_t hi = static_cast<std::int16_t>(high);
    // The mapping of every possible byte, worked out once per call: level[b] is
    // clamp(truncate(b * scale - low)) with scale = 256 / (high - low) in single precision.
    std::array<std::uint8_t, 256> level{};
    if (hi != lo) {
        const auto scale = static_cast<float>(256.0 / (hi - lo));
        for (std::int32_t b = 0; b < 256; ++b)
            level[b] = clampByte(truncateToInt(static_cast<double>(b) * scale - lo));
    }
    for (std::int32_t y = rect.top; y < rect.bottom; ++y)
        for (std::int32_t x = rect.left; x < rect.right; ++x) {
            Pixel& p = pixels[y * canvasWidth + x];
            p = makePixel(level[pixelRed(p)], level[pixelGreen(p)], level[pixelBlue(p)], pixelAlpha(p));
        }
}

} // namespace velq
