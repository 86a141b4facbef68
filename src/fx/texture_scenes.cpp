#include "fx/texture_scenes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <tuple>
#include <utility>

#include "fx/fast_math.h"
#include "display/vector_paths.h"
#include "image/blend_avx2.h"
#include "image/picture_slots.h"

#if VELQ_X86
#include <immintrin.h>
#endif

namespace velq {

TunnelCentre tunnelCentre;
std::int32_t effectClock = 0;

void setEffectClock(std::int32_t milliseconds)
{
    effectClock = milliseconds;
}

namespace {

// Targets of the tunnel's vanishing point, both columns beyond the canvas edges.
struct Target {
    float x, y;
};
constexpr std::array<Target, 4> tunnelTargets{{{200, 80}, {-40, 80}, {-40, 20}, {200, 20}}};

// Single-precision constants used in double-precision arithmetic, as the scenes were tuned.
constexpr double f32(float v) { return v; }
constexpr double fullTurn = f32(6.2832f);

// A texture that did not load, or whose pixels fell short of its size, is not read.
bool usable(const Image& texture)
{
    return texture.width != 0 && texture.height != 0 &&
           texture.pixels.size() >= static_cast<std::size_t>(texture.width) * texture.height;
}

CanvasView canvasView() { return CanvasView(canvas, canvasPixels); }

// Texture addressing shared by the three layers: a coordinate truncated to an integer is ANDed
// with the side minus one, so textures tile and negative coordinates wrap (-1 is the last texel).
class TextureSampler {
public:
    explicit TextureSampler(const Image& texture)
        : texels_(texture.pixels.data()), width_(texture.width), maskU_(texture.width - 1u),
          maskV_(texture.height - 1u)
    {
    }
    Pixel at(std::int32_t u, std::int32_t v) const
    {
        return texels_[(static_cast<std::uint32_t>(v) & maskV_) * width_ + (static_cast<std::uint32_t>(u) & maskU_)];
    }

private:
    const Pixel* texels_;
    std::uint32_t width_, maskU_, maskV_;
};

std::int32_t clampCoordinate(std::int32_t v, std::int32_t limit)
{
    const std::int32_t c = static_cast<std::int16_t>(v);
    return c < 0 ? 0 : (c > limit ? limit : c);
}


#if VELQ_X86
// truncateToInt of single-precision values, lane by lane: the conversion gives INT32_MIN at and
// beyond 2^31 as below -2^31, so those lanes and NaN lanes are set apart.
__attribute__((target("avx2"))) inline __m256i truncateFloatsAvx2(__m256 v)
{
    const __m256i converted = _mm256_cvttps_epi32(v);
    const __m256 above = _mm256_cmp_ps(v, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ);
    const __m256i saturated = _mm256_blendv_epi8(converted, _mm256_set1_epi32(0x7FFFFFFF), _mm256_castps_si256(above));
    return _mm256_and_si256(saturated, _mm256_castps_si256(_mm256_cmp_ps(v, v, _CMP_ORD_Q)));
}

// Gather indices are signed.
bool gatherable(const Image& texture)
{
    return static_cast<std::uint64_t>(texture.width) * texture.height <= 0x7FFFFFFFu;
}

// TextureSampler::at eight pixels at a time, from single-precision coordinates truncated as
// truncateToInt does. Only for gatherable textures.
class TextureSamplerAvx2 {
public:
    __attribute__((target("avx2"))) explicit TextureSamplerAvx2(const Image& texture)
        : texels_(reinterpret_cast<const int*>(texture.pixels.data())),
          maskU_(_mm256_set1_epi32(static_cast<int>(texture.width - 1u))),
          maskV_(_mm256_set1_epi32(static_cast<int>(texture.height - 1u))), width_(_mm256_set1_epi32(texture.width))
    {
    }
    __attribute__((target("avx2"))) __m256i at(const float* us, const float* vs) const
    {
        const __m256i u = _mm256_and_si256(truncateFloatsAvx2(_mm256_loadu_ps(us)), maskU_);
        const __m256i v = _mm256_and_si256(truncateFloatsAvx2(_mm256_loadu_ps(vs)), maskV_);
        return _mm256_i32gather_epi32(texels_, _mm256_add_epi32(_mm256_mullo_epi32(v, width_), u), 4);
    }

private:
    const int* texels_;
    __m256i maskU_, maskV_, width_;
};

// Eight canvas pixels under several blends, their bytes widened to words. They stay widened
// from one blend to the next: a blended word is at most 254, so packing it would keep it as it
// is, and no channel reads the destination's alpha, which every blend keeps.
class WidePixelsAvx2 {
public:
    __attribute__((target("avx2"))) explicit WidePixelsAvx2(__m256i dest)
        : dest_(dest), low_(_mm256_unpacklo_epi8(dest, _mm256_setzero_si256())),
          high_(_mm256_unpackhi_epi8(dest, _mm256_setzero_si256()))
    {
    }
    // blendPixel(source, this) for each pixel.
    __attribute__((target("avx2"))) void blendOver(__m256i source)
    {
        const __m256i zero = _mm256_setzero_si256();
        low_ = blendWordsAvx2(_mm256_unpacklo_epi8(source, zero), low_);
        high_ = blendWordsAvx2(_mm256_unpackhi_epi8(source, zero), high_);
    }
    __attribute__((target("avx2"))) __m256i pixels() const
    {
        return _mm256_blendv_epi8(_mm256_packus_epi16(low_, high_), dest_, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    }

private:
    __m256i dest_, low_, high_;
};

// The canvas under the two layers at pixels i to i + 7, with the picture beneath them
// blended first where there is one.
template <bool WithPicture>
__attribute__((target("avx2"))) inline WidePixelsAvx2 canvasUnderLayersAvx2(const Pixel* picture, const Pixel* out,
                                                                             std::size_t i)
{
    WidePixelsAvx2 wide(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i)));
    if constexpr (WithPicture) wide.blendOver(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(picture + i)));
    return wide;
}

// The stepped coordinates of four rows, each starting at its own (u, v) and adding (du, dv) from
// pixel to pixel: lane k of a register follows row k, so each row's sums are its own, in their
// order, and the four chains of additions overlap. Four pixels of the four rows are turned into
// each row's four pixels before they are stored.
void rotozoomCoordinates(const std::array<float, 4>& rowUs, const std::array<float, 4>& rowVs, float du, float dv,
                         std::array<std::array<float, canvasWidth>, 4>& us,
                         std::array<std::array<float, canvasWidth>, 4>& vs)
{
    static_assert(canvasWidth % 4 == 0);
    const auto fourColumns = [](__m128& lanes, __m128 step, std::array<std::array<float, canvasWidth>, 4>& rows,
                                std::int32_t x) {
        __m128 c0 = lanes;
        __m128 c1 = _mm_add_ps(c0, step);
        __m128 c2 = _mm_add_ps(c1, step);
        __m128 c3 = _mm_add_ps(c2, step);
        lanes = _mm_add_ps(c3, step);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        _mm_storeu_ps(rows[0].data() + x, c0);
        _mm_storeu_ps(rows[1].data() + x, c1);
        _mm_storeu_ps(rows[2].data() + x, c2);
        _mm_storeu_ps(rows[3].data() + x, c3);
    };
    __m128 u = _mm_loadu_ps(rowUs.data());
    __m128 v = _mm_loadu_ps(rowVs.data());
    const __m128 stepU = _mm_set1_ps(du);
    const __m128 stepV = _mm_set1_ps(dv);
    for (std::int32_t x = 0; x < canvasWidth; x += 4) {
        fourColumns(u, stepU, us, x);
        fourColumns(v, stepV, vs, x);
    }
}
#endif

// Where a rotozoom layer starts and how it steps: texture coordinates of the top-left pixel,
// so that canvas point (80, 50) maps to the texture's centre plus shift; (cz, sz) from one
// pixel to the next along a row, (-sz, cz) from one row to the next. Stepped in single
// precision: two additions per pixel.
struct RotozoomSteps {
    float cz, sz;
    float rowU, rowV;
};

RotozoomSteps rotozoomSteps(float angle, float zoom, float shift, const Image& texture)
{
    const std::int32_t w = texture.width;
    const std::int32_t h = texture.height;
    const auto cz = static_cast<float>(static_cast<double>(zoom) * fastCos(angle));
    const auto sz = static_cast<float>(static_cast<double>(zoom) * fastSin(angle));
    return {cz, sz, static_cast<float>(w / 2 - 80.0 * cz + 50.0 * sz + shift),
            static_cast<float>(h / 2 - 50.0 * cz - 80.0 * sz + shift)};
}

#if VELQ_X86
// A rotozoom layer four rows at a time: the rows' coordinates stepped as the scalar loop steps
// them, and its texels eight pixels at a time.
class RotozoomBandAvx2 {
public:
    static constexpr std::int32_t rows = 4;
    static_assert(canvasHeight % rows == 0);

    __attribute__((target("avx2"))) RotozoomBandAvx2(const RotozoomSteps& steps, const Image& texture)
        : steps_(steps), sampler_(texture)
    {
    }
    // Moves on to the next four rows (the first four at the first call).
    void next()
    {
        std::array<float, rows> rowUs, rowVs;
        for (std::size_t k = 0; k < rows; ++k) {
            rowUs[k] = steps_.rowU;
            rowVs[k] = steps_.rowV;
            steps_.rowU -= steps_.sz;
            steps_.rowV += steps_.cz;
        }
        rotozoomCoordinates(rowUs, rowVs, steps_.cz, steps_.sz, us_, vs_);
    }
    // The texels of pixels x to x + 7 of row k of the four.
    __attribute__((target("avx2"))) __m256i texels(std::size_t k, std::int32_t x) const
    {
        return sampler_.at(us_[k].data() + x, vs_[k].data() + x);
    }

private:
    RotozoomSteps steps_;
    TextureSamplerAvx2 sampler_;
    std::array<std::array<float, canvasWidth>, rows> us_, vs_;
};

// One rotozoom layer over the canvas.
__attribute__((target("avx2"))) void rotozoomLayerAvx2(const RotozoomSteps& steps, const Image& texture, Pixel* out)
{
    RotozoomBandAvx2 band(steps, texture);
    for (std::int32_t y = 0; y < canvasHeight; y += RotozoomBandAvx2::rows) {
        band.next();
        for (std::size_t k = 0; k < RotozoomBandAvx2::rows; ++k, out += canvasWidth)
            for (std::int32_t x = 0; x < canvasWidth; x += 8) {
                auto* at = reinterpret_cast<__m256i*>(out + x);
                _mm256_storeu_si256(at, blendPixelsAvx2(band.texels(k, x), _mm256_loadu_si256(at)));
            }
    }
}

// The rotozoom scene's picture and two layers in one pass over the canvas: each pixel blended
// with the picture, the first layer's texel, then the second's, as three passes would.
__attribute__((target("avx2"))) void rotozoomLayersAvx2(const Pixel* picture, const RotozoomSteps& firstSteps,
                                                         const Image& first, const RotozoomSteps& secondSteps,
                                                         const Image& second, Pixel* out)
{
    RotozoomBandAvx2 firstBand(firstSteps, first);
    RotozoomBandAvx2 secondBand(secondSteps, second);
    for (std::size_t band = 0; band < canvasPixels; band += RotozoomBandAvx2::rows * canvasWidth) {
        firstBand.next();
        secondBand.next();
        for (std::size_t k = 0; k < RotozoomBandAvx2::rows; ++k)
            for (std::int32_t x = 0; x < canvasWidth; x += 8) {
                const std::size_t i = band + k * canvasWidth + static_cast<std::size_t>(x);
                WidePixelsAvx2 wide = canvasUnderLayersAvx2<true>(picture, out, i);
                wide.blendOver(firstBand.texels(k, x));
                wide.blendOver(secondBand.texels(k, x));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), wide.pixels());
            }
    }
}
#endif

} // namespace

void rotozoom(float angle, float zoom, float shift, const Image& texture, CanvasView pixels)
{
    if (!usable(texture)) return;
    const RotozoomSteps steps = rotozoomSteps(angle, zoom, shift, texture);
    Pixel* out = pixels.data();
#if VELQ_X86
    if (vectorPath() == VectorPath::avx2 && gatherable(texture)) {
        rotozoomLayerAvx2(steps, texture, out);
        return;
    }
#endif
    const TextureSampler texels(texture);
    float rowU = steps.rowU;
    float rowV = steps.rowV;
    for (std::int32_t y = 0; y < canvasHeight; ++y) {
        float u = rowU;
        float v = rowV;
        for (std::int32_t x = 0; x < canvasWidth; ++x, ++out) {
            *out = blendPixel(texels.at(truncateToInt(u), truncateToInt(v)), *out);
            u += steps.cz;
            v += steps.sz;
        }
        rowU -= steps.sz;
        rowV += steps.cz;
    }
}

namespace {

// What a tunnel layer computes per pixel that depends only on its vanishing point: the distance
// as fastSqrt steps and the angle as fastAtan steps. Both layers of the scene share one
// vanishing point, and it stays put once it has glided to its target, so the geometry is
// worked out once per point and kept until the point moves.
struct TunnelGeometry {
    bool valid = false;
    std::uint32_t keyX = 0, keyY = 0; // bit patterns of the point
    VectorPath path = VectorPath::scalar; // the form that worked it out, so tests see both
    std::int32_t lowestRoot = 0, highestRoot = 0;
    std::array<std::uint16_t, canvasPixels> root;  // fastSqrtSteps of the squared distance
    std::array<std::uint16_t, canvasPixels> angle; // fastAtanStep of dx / dy
    // depth = 200 / d * 80 for each distance step from lowestRoot (the vector loops read up to
    // three entries beyond the last); the entry for d = 0 is not used.
    std::array<float, 46341 + 3> depths;
};

// angle / fullTurn for every fastAtan step, as the layers divide it.
const std::array<double, fastAtanSteps>& angleTurns()
{
    static const std::array<double, fastAtanSteps> turns = [] {
        std::array<double, fastAtanSteps> table{};
        for (std::uint32_t step = 0; step < fastAtanSteps; ++step) table[step] = fastAtanOfStep(step) / fullTurn;
        return table;
    }();
    return turns;
}

// A layer's texel offsets by distance step (from lowestRoot) and by angle step.
struct LayerOffsets {
    std::array<std::uint32_t, 46341 + 3> columns;
    std::array<std::uint32_t, fastAtanSteps> rows;
};
// The scene's two layers' offsets, and both packed into one word (the first layer's in the low
// half) where each texture has at most 2^16 texels: one gather then serves both layers.
struct TunnelOffsets {
    std::array<LayerOffsets, 2> layers;
    LayerOffsets packed;
};

// Live for the whole run: one tunnel point at a time, and no frame allocates.
TunnelGeometry tunnelGeometry;
TunnelOffsets tunnelOffsets;

#if VELQ_X86
// truncateToInt lane by lane: NaN becomes 0, values above the int32 range the largest int32;
// the conversion itself gives INT32_MIN below the range, as truncateToInt does.
__attribute__((target("avx2"))) inline __m128i truncateToIntAvx2(__m256d v)
{
    const __m256d ordered = _mm256_cmp_pd(v, v, _CMP_ORD_Q);
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_and_pd(v, ordered), _mm256_set1_pd(2147483647.0)));
}

// One row of the geometry, four pixels at a time, with the scalar loop's operations in its
// order: a single-precision sum of squares, fastSqrtSteps and fastAtanStep of dx / dy.
// isqrt(n) is taken as the truncated double square root of n: for 0 <= n < 2^31 that root is
// at least 1/(2 * 46341) below the next integer, far more than its rounding error, so it never
// rounds up to it, and it is exact at squares.
__attribute__((target("avx2"))) void tunnelGeometryRowAvx2(const double* dxs, const float* dx2s, double dy, float dy2,
                                                            std::uint16_t* roots, std::uint16_t* angles)
{
    const __m128 dy2s = _mm_set1_ps(dy2);
    const __m256d dys = _mm256_set1_pd(dy);
    const __m256d steps = _mm256_set1_pd(256.0);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    static_assert(canvasWidth % 4 == 0);
    for (std::int32_t x = 0; x < canvasWidth; x += 4) {
        const __m128 sum = _mm_add_ps(_mm_loadu_ps(dx2s + x), dy2s);
        const __m128i n = truncateToIntAvx2(_mm256_mul_pd(_mm256_cvtps_pd(sum), steps));
        const __m256d nonNegative = _mm256_cvtepi32_pd(_mm_max_epi32(n, _mm_setzero_si128()));
        const __m128i root = _mm256_cvttpd_epi32(_mm256_sqrt_pd(nonNegative));

        const __m128 q = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_loadu_pd(dxs + x), dys));
        const __m128 negative = _mm_cmplt_ps(q, _mm_setzero_ps());
        const __m128 m = _mm_andnot_ps(signBit, q);
        const __m256d md = _mm256_cvtps_pd(m);
        const __m128i below = _mm_and_si128(truncateToIntAvx2(_mm256_mul_pd(md, steps)), _mm_set1_epi32(255));
        __m128i k = truncateToIntAvx2(_mm256_div_pd(steps, md));
        k = _mm_min_epi32(_mm_max_epi32(k, _mm_setzero_si128()), _mm_set1_epi32(255));
        const __m128i above = _mm_or_si128(k, _mm_set1_epi32(256));
        __m128i step = _mm_blendv_epi8(above, below, _mm_castps_si128(_mm_cmplt_ps(m, _mm_set1_ps(1.0f))));
        step = _mm_or_si128(step, _mm_and_si128(_mm_castps_si128(negative), _mm_set1_epi32(512)));

        _mm_storel_epi64(reinterpret_cast<__m128i*>(roots + x), _mm_packus_epi32(root, root));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(angles + x), _mm_packus_epi32(step, step));
    }
}

// The lowest and highest of the distance steps, sixteen at a time.
__attribute__((target("avx2"))) std::pair<std::uint16_t, std::uint16_t> rootRangeAvx2(
    const std::array<std::uint16_t, canvasPixels>& roots)
{
    static_assert(canvasPixels % 16 == 0);
    __m256i lowest = _mm256_set1_epi16(-1);
    __m256i highest = _mm256_setzero_si256();
    for (std::size_t i = 0; i < canvasPixels; i += 16) {
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(roots.data() + i));
        lowest = _mm256_min_epu16(lowest, r);
        highest = _mm256_max_epu16(highest, r);
    }
    alignas(32) std::array<std::uint16_t, 16> lows, highs;
    _mm256_store_si256(reinterpret_cast<__m256i*>(lows.data()), lowest);
    _mm256_store_si256(reinterpret_cast<__m256i*>(highs.data()), highest);
    return {*std::min_element(lows.begin(), lows.end()), *std::max_element(highs.begin(), highs.end())};
}
#endif

const TunnelGeometry& geometryFor(float centreX, float centreY)
{
    TunnelGeometry& g = tunnelGeometry;
    const auto keyX = std::bit_cast<std::uint32_t>(centreX);
    const auto keyY = std::bit_cast<std::uint32_t>(centreY);
    const VectorPath path = vectorPath();
    if (g.valid && g.keyX == keyX && g.keyY == keyY && g.path == path) return g;

    // Per pixel: d = fastSqrt(dx^2 + dy^2), angle = fastAtan(dx / dy). The column terms dx and
    // dx^2 are the same on every row, so they are worked out once.
    std::array<double, canvasWidth> dxs;
    std::array<float, canvasWidth> dx2s;
    for (std::int32_t x = 0; x < canvasWidth; ++x) {
        dxs[x] = x - static_cast<double>(centreX);
        dx2s[x] = static_cast<float>(dxs[x] * dxs[x]);
    }
    const bool vector = path == VectorPath::avx2;
    float cy = centreY;
    for (std::int32_t y = 0; y < canvasHeight; ++y) {
        double dy = y - static_cast<double>(cy);
        const auto dy2 = static_cast<float>(dy * dy);
        // A row through the vanishing point would divide by zero: from here on the centre sits
        // a tenth of a pixel lower. This row keeps its distance term of 0.
        if (dy == 0) {
            cy = static_cast<float>(cy + f32(0.1f));
            dy = y - static_cast<double>(cy);
        }
        std::uint16_t* roots = g.root.data() + y * canvasWidth;
        std::uint16_t* angles = g.angle.data() + y * canvasWidth;
#if VELQ_X86
        if (vector) {
            tunnelGeometryRowAvx2(dxs.data(), dx2s.data(), dy, dy2, roots, angles);
            continue;
        }
#endif
        for (std::int32_t x = 0; x < canvasWidth; ++x) {
            roots[x] = static_cast<std::uint16_t>(fastSqrtSteps(static_cast<float>(dx2s[x] + dy2)));
            angles[x] = static_cast<std::uint16_t>(fastAtanStep(static_cast<float>(dxs[x] / dy)));
        }
    }
#if VELQ_X86
    if (vector) {
        std::tie(g.lowestRoot, g.highestRoot) = rootRangeAvx2(g.root);
    } else
#endif
    {
        const auto [lowest, highest] = std::minmax_element(g.root.begin(), g.root.end());
        g.lowestRoot = *lowest;
        g.highestRoot = *highest;
    }
    for (std::int32_t root = g.lowestRoot; root <= g.highestRoot; ++root) {
        const float d = fastSqrtOfSteps(root);
        g.depths[root - g.lowestRoot] = d != 0 ? static_cast<float>((200 / static_cast<double>(d)) * 80) : 0.0f;
    }
    g.keyX = keyX;
    g.keyY = keyY;
    g.path = path;
    g.valid = true;
    return g;
}

#if VELQ_X86
// The layer's offset tables four steps at a time, with the scalar loops' operations.
__attribute__((target("avx2"))) void tunnelOffsetsAvx2(const float* depths, std::int32_t depthSteps, double depthScroll,
                                                        std::int32_t w, std::uint32_t maskU, const double* turns,
                                                        double turnScroll, std::int32_t h, std::uint32_t maskV,
                                                        std::uint32_t width, LayerOffsets& into)
{
    const __m256d scroll = _mm256_set1_pd(depthScroll);
    const __m256d wide = _mm256_set1_pd(w);
    const __m256d perTexel = _mm256_set1_pd(f32(0.004f));
    const __m128i columnMask = _mm_set1_epi32(static_cast<int>(maskU));
    for (std::int32_t k = 0; k < depthSteps; k += 4) {
        const __m256d depth = _mm256_cvtps_pd(_mm_loadu_ps(depths + k));
        const __m128i column = truncateToIntAvx2(_mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(depth, scroll), wide), perTexel));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(into.columns.data() + k), _mm_and_si128(column, columnMask));
    }
    const __m256d turn = _mm256_set1_pd(turnScroll);
    const __m256d high = _mm256_set1_pd(h);
    const __m256d four = _mm256_set1_pd(4);
    const __m128i rowMask = _mm_set1_epi32(static_cast<int>(maskV));
    const __m128i rowWidth = _mm_set1_epi32(static_cast<int>(width));
    static_assert(fastAtanSteps % 4 == 0);
    for (std::uint32_t step = 0; step < fastAtanSteps; step += 4) {
        const __m128 a = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_loadu_pd(turns + step), turn));
        const __m128i row = truncateToIntAvx2(_mm256_mul_pd(_mm256_mul_pd(high, _mm256_cvtps_pd(a)), four));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(into.rows.data() + step),
                         _mm_mullo_epi32(_mm_and_si128(row, rowMask), rowWidth));
    }
}

// Eight pixels' distance and angle steps from the geometry, the distance counted from
// lowestRoot.
struct StepsAvx2 {
    __m256i root, angle;
};
__attribute__((target("avx2"))) inline StepsAvx2 tunnelStepsAvx2(const TunnelGeometry& g, std::size_t i, __m256i lowest)
{
    const __m256i angle = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g.angle.data() + i)));
    const __m256i root = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g.root.data() + i)));
    return {_mm256_sub_epi32(root, lowest), angle};
}

// The layer's pixel loop eight pixels at a time: offsets and texels read by gathers, whose
// indices are signed, so the caller keeps to textures of fewer than 2^31 texels.
__attribute__((target("avx2"))) void tunnelPixelsAvx2(const TunnelGeometry& g, const LayerOffsets& offsets,
                                                       const Pixel* texels, Pixel* out)
{
    static_assert(canvasPixels % 8 == 0);
    const __m256i lowest = _mm256_set1_epi32(g.lowestRoot);
    const auto* rows = reinterpret_cast<const int*>(offsets.rows.data());
    const auto* columns = reinterpret_cast<const int*>(offsets.columns.data());
    const auto* source = reinterpret_cast<const int*>(texels);
    for (std::size_t i = 0; i < canvasPixels; i += 8) {
        const StepsAvx2 s = tunnelStepsAvx2(g, i, lowest);
        const __m256i index = _mm256_add_epi32(_mm256_i32gather_epi32(rows, s.angle, 4), _mm256_i32gather_epi32(columns, s.root, 4));
        const __m256i texel = _mm256_i32gather_epi32(source, index, 4);
        auto* at = reinterpret_cast<__m256i*>(out + i);
        _mm256_storeu_si256(at, blendPixelsAvx2(texel, _mm256_loadu_si256(at)));
    }
}

// Both layers in one pass over the canvas, with the offsets packed two to a word: one gather
// of each table gives both layers' texel indices.
template <bool WithPicture>
__attribute__((target("avx2"))) void tunnelPackedPairAvx2(const TunnelGeometry& g, const LayerOffsets& packed,
                                                           const Pixel* picture, const Pixel* firstTexels,
                                                           const Pixel* secondTexels, Pixel* out)
{
    const __m256i lowest = _mm256_set1_epi32(g.lowestRoot);
    const __m256i lowHalf = _mm256_set1_epi32(0xFFFF);
    const auto* rows = reinterpret_cast<const int*>(packed.rows.data());
    const auto* columns = reinterpret_cast<const int*>(packed.columns.data());
    const auto* first = reinterpret_cast<const int*>(firstTexels);
    const auto* second = reinterpret_cast<const int*>(secondTexels);
    // A row's texel indices first, then its texels and blends: two short loops whose gathers
    // do not wait on one another, where one loop would wait on its own.
    alignas(32) std::array<std::uint32_t, canvasWidth> indices;
    for (std::size_t row = 0; row < canvasPixels; row += canvasWidth) {
        for (std::size_t x = 0; x < canvasWidth; x += 8) {
            const StepsAvx2 s = tunnelStepsAvx2(g, row + x, lowest);
            const __m256i both = _mm256_add_epi32(_mm256_i32gather_epi32(rows, s.angle, 4), _mm256_i32gather_epi32(columns, s.root, 4));
            _mm256_store_si256(reinterpret_cast<__m256i*>(indices.data() + x), both);
        }
        for (std::size_t x = 0; x < canvasWidth; x += 8) {
            const __m256i both = _mm256_load_si256(reinterpret_cast<const __m256i*>(indices.data() + x));
            const __m256i firstTexel = _mm256_i32gather_epi32(first, _mm256_and_si256(both, lowHalf), 4);
            const __m256i secondTexel = _mm256_i32gather_epi32(second, _mm256_srli_epi32(both, 16), 4);
            const std::size_t i = row + x;
            WidePixelsAvx2 wide = canvasUnderLayersAvx2<WithPicture>(picture, out, i);
            wide.blendOver(firstTexel);
            wide.blendOver(secondTexel);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), wide.pixels());
        }
    }
}

// Both layers in one pass over the canvas, each with its own offset tables.
template <bool WithPicture>
__attribute__((target("avx2"))) void tunnelPairAvx2(const TunnelGeometry& g, const LayerOffsets& firstOffsets,
                                                     const LayerOffsets& secondOffsets, const Pixel* picture,
                                                     const Pixel* firstTexels, const Pixel* secondTexels, Pixel* out)
{
    const __m256i lowest = _mm256_set1_epi32(g.lowestRoot);
    const auto* firstRows = reinterpret_cast<const int*>(firstOffsets.rows.data());
    const auto* firstColumns = reinterpret_cast<const int*>(firstOffsets.columns.data());
    const auto* secondRows = reinterpret_cast<const int*>(secondOffsets.rows.data());
    const auto* secondColumns = reinterpret_cast<const int*>(secondOffsets.columns.data());
    const auto* first = reinterpret_cast<const int*>(firstTexels);
    const auto* second = reinterpret_cast<const int*>(secondTexels);
    for (std::size_t i = 0; i < canvasPixels; i += 8) {
        const StepsAvx2 s = tunnelStepsAvx2(g, i, lowest);
        const __m256i firstIndex = _mm256_add_epi32(_mm256_i32gather_epi32(firstRows, s.angle, 4),
                                                    _mm256_i32gather_epi32(firstColumns, s.root, 4));
        const __m256i secondIndex = _mm256_add_epi32(_mm256_i32gather_epi32(secondRows, s.angle, 4),
                                                     _mm256_i32gather_epi32(secondColumns, s.root, 4));
        const __m256i firstTexel = _mm256_i32gather_epi32(first, firstIndex, 4);
        const __m256i secondTexel = _mm256_i32gather_epi32(second, secondIndex, 4);
        WidePixelsAvx2 wide = canvasUnderLayersAvx2<WithPicture>(picture, out, i);
        wide.blendOver(firstTexel);
        wide.blendOver(secondTexel);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), wide.pixels());
    }
}

#endif

// Column from the depth, row from the angle, both scrolled by the layer's clock. Each depends
// on one step only, so each is worked out once per step present.
void workOutOffsets(const TunnelGeometry& g, const Image& texture, std::int32_t clock, LayerOffsets& into)
{
    const std::uint32_t width = texture.width;
    const std::uint32_t maskU = width - 1u;
    const std::uint32_t maskV = texture.height - 1u;
    const std::int32_t w = texture.width;
    const std::int32_t h = texture.height;
    const auto t = static_cast<float>(clock);
    const double depthScroll = f32(0.1f) * t;
    const double turnScroll = f32(0.0001f) * t;

    const std::int32_t depthSteps = g.highestRoot - g.lowestRoot + 1;
    const std::array<double, fastAtanSteps>& turns = angleTurns();
#if VELQ_X86
    if (vectorPath() == VectorPath::avx2) {
        tunnelOffsetsAvx2(g.depths.data(), depthSteps, depthScroll, w, maskU, turns.data(), turnScroll, h, maskV, width, into);
    } else
#endif
    {
        for (std::int32_t k = 0; k < depthSteps; ++k) {
            const std::int32_t column = truncateToInt((g.depths[k] - depthScroll) * w * f32(0.004f));
            into.columns[k] = static_cast<std::uint32_t>(column) & maskU;
        }
        for (std::uint32_t step = 0; step < fastAtanSteps; ++step) {
            const auto a = static_cast<float>(turns[step] - turnScroll);
            const std::int32_t row = truncateToInt(h * static_cast<double>(a) * 4);
            into.rows[step] = (static_cast<std::uint32_t>(row) & maskV) * width;
        }
    }
    // The depth is infinite at the centre itself; its column is 0.
    if (g.lowestRoot == 0) into.columns[0] = 0;
}

// One layer over the canvas, its texture's scroll read from clock.
void tunnelLayer(float centreX, float centreY, const Image& texture, std::int32_t clock, CanvasView pixels)
{
    if (!usable(texture)) return;
    const TunnelGeometry& g = geometryFor(centreX, centreY);
    LayerOffsets& offsets = tunnelOffsets.layers[0];
    workOutOffsets(g, texture, clock, offsets);

    const Pixel* texels = texture.pixels.data();
    Pixel* out = pixels.data();
#if VELQ_X86
    if (vectorPath() == VectorPath::avx2 && gatherable(texture)) {
        tunnelPixelsAvx2(g, offsets, texels, out);
        return;
    }
#endif
    for (std::size_t i = 0; i < canvasPixels; ++i) {
        const Pixel texel = texels[offsets.rows[g.angle[i]] + offsets.columns[g.root[i] - g.lowestRoot]];
        out[i] = blendPixel(texel, out[i]);
    }
}

// The scene's two layers around one vanishing point, over picture (a whole canvas of pixels
// blended first) unless it is null. Each pixel is blended with the picture, the first layer's
// texel, then the second's, as separate passes would, but the geometry is read and the canvas
// loaded and stored once. Both textures must be usable.
void tunnelLayers(float centreX, float centreY, const Pixel* picture, const Image& first, std::int32_t firstClock,
                  const Image& second, std::int32_t secondClock, CanvasView pixels)
{
    const TunnelGeometry& g = geometryFor(centreX, centreY);
    LayerOffsets& firstOffsets = tunnelOffsets.layers[0];
    LayerOffsets& secondOffsets = tunnelOffsets.layers[1];
    workOutOffsets(g, first, firstClock, firstOffsets);
    workOutOffsets(g, second, secondClock, secondOffsets);

    const Pixel* firstTexels = first.pixels.data();
    const Pixel* secondTexels = second.pixels.data();
    Pixel* out = pixels.data();
#if VELQ_X86
    if (vectorPath() == VectorPath::avx2) {
        // Indices below 2^16 pack two to a word without carrying into each other: a row's
        // offset plus a column is below width * height.
        constexpr std::uint32_t packable = 1u << 16;
        if (static_cast<std::uint32_t>(first.width) * first.height <= packable &&
            static_cast<std::uint32_t>(second.width) * second.height <= packable) {
            LayerOffsets& packed = tunnelOffsets.packed;
            const std::int32_t depthSteps = g.highestRoot - g.lowestRoot + 1;
            for (std::int32_t k = 0; k < depthSteps; ++k)
                packed.columns[k] = firstOffsets.columns[k] | secondOffsets.columns[k] << 16;
            for (std::uint32_t step = 0; step < fastAtanSteps; ++step)
                packed.rows[step] = firstOffsets.rows[step] | secondOffsets.rows[step] << 16;
            if (picture != nullptr)
                tunnelPackedPairAvx2<true>(g, packed, picture, firstTexels, secondTexels, out);
            else
                tunnelPackedPairAvx2<false>(g, packed, picture, firstTexels, secondTexels, out);
            return;
        }
        if (gatherable(first) && gatherable(second)) {
            if (picture != nullptr)
                tunnelPairAvx2<true>(g, firstOffsets, secondOffsets, picture, firstTexels, secondTexels, out);
            else
                tunnelPairAvx2<false>(g, firstOffsets, secondOffsets, picture, firstTexels, secondTexels, out);
            return;
        }
    }
#endif
    if (picture != nullptr)
        for (std::size_t i = 0; i < canvasPixels; ++i) out[i] = blendPixel(picture[i], out[i]);
    for (std::size_t i = 0; i < canvasPixels; ++i) {
        const std::uint32_t angle = g.angle[i];
        const std::int32_t root = g.root[i] - g.lowestRoot;
        const Pixel firstTexel = firstTexels[firstOffsets.rows[angle] + firstOffsets.columns[root]];
        const Pixel secondTexel = secondTexels[secondOffsets.rows[angle] + secondOffsets.columns[root]];
        out[i] = blendPixel(secondTexel, blendPixel(firstTexel, out[i]));
    }
}

#if VELQ_X86
// One warp row from x0 to the last whole group of eight before x1, with the scalar loop's
// double sums (columnBase + x, then rowBase[x] + y + x) four lanes at a time and the texels
// gathered eight at a time. Returns where the scalar loop takes over.
__attribute__((target("avx2"))) std::int32_t warpRowAvx2(double columnBase, const double* rowBase, std::int32_t y,
                                                          std::int32_t x0, std::int32_t x1, const Image& texture,
                                                          Pixel* out)
{
    const __m256i maskU = _mm256_set1_epi32(static_cast<int>(texture.width - 1u));
    const __m256i maskV = _mm256_set1_epi32(static_cast<int>(texture.height - 1u));
    const __m256i width = _mm256_set1_epi32(texture.width);
    const auto* texels = reinterpret_cast<const int*>(texture.pixels.data());
    const __m256d column = _mm256_set1_pd(columnBase);
    const __m256d row = _mm256_set1_pd(y);
    const __m256d ramp = _mm256_setr_pd(0, 1, 2, 3);
    std::int32_t x = x0;
    for (; x + 8 <= x1; x += 8) {
        const __m256d low = _mm256_add_pd(_mm256_set1_pd(x), ramp);
        const __m256d high = _mm256_add_pd(_mm256_set1_pd(x + 4), ramp);
        const __m256i u = _mm256_set_m128i(truncateToIntAvx2(_mm256_add_pd(column, high)),
                                           truncateToIntAvx2(_mm256_add_pd(column, low)));
        const __m256i v = _mm256_set_m128i(
            truncateToIntAvx2(_mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(rowBase + x + 4), row), high)),
            truncateToIntAvx2(_mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(rowBase + x), row), low)));
        const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(v, maskV), width),
                                               _mm256_and_si256(u, maskU));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_i32gather_epi32(texels, index, 4));
    }
    return x;
}
#endif

} // namespace

void tunnel(float centreX, float centreY, const Image& texture, CanvasView pixels)
{
    tunnelLayer(centreX, centreY, texture, effectClock, pixels);
}

void warp(CanvasView pixels, std::int32_t left, std::int32_t top, std::int32_t right,
          std::int32_t bottom, const Image& texture)
{
    const std::int32_t x0 = clampCoordinate(left, canvasWidth);
    const std::int32_t y0 = clampCoordinate(top, canvasHeight);
    const std::int32_t x1 = clampCoordinate(right, canvasWidth);
    const std::int32_t y1 = clampCoordinate(bottom, canvasHeight);
    if (x0 >= x1 || y0 >= y1 || !usable(texture)) return;
    const TextureSampler texels(texture);
    const auto halfW = static_cast<float>(texture.width * 0.5);
    const auto halfH = static_cast<float>(texture.height * 0.5);
    const auto t = static_cast<float>(effectClock);

    // Per pixel: column = truncate(halfW + fastSin(t*0.001 + y*6.2832*0.012) * halfW + x),
    // row = truncate(halfH + fastCos(x*6.2832*0.01 + t*0.0013) * halfH + y + x). The sine
    // depends only on the row and the cosine only on the column, so each is worked out once.
    std::array<double, canvasWidth> rowBase;
    for (std::int32_t x = x0; x < x1; ++x) {
        const float c2 = fastCos(static_cast<float>((x * fullTurn) * f32(0.01f) + t * f32(0.0013f)));
        rowBase[x] = halfH + static_cast<double>(c2) * halfH;
    }
    for (std::int32_t y = y0; y < y1; ++y) {
        const double rowPhase = (y * fullTurn) * f32(0.012f);
        const float s = fastSin(static_cast<float>(t * f32(0.001f) + rowPhase));
        const double columnBase = halfW + static_cast<double>(s) * halfW;
        Pixel* out = pixels.data() + y * canvasWidth;
        std::int32_t x = x0;
#if VELQ_X86
        if (vectorPath() == VectorPath::avx2 && gatherable(texture))
            x = warpRowAvx2(columnBase, rowBase.data(), y, x0, x1, texture, out);
#endif
        for (; x < x1; ++x) {
            out[x] = texels.at(truncateToInt(columnBase + x), truncateToInt(rowBase[x] + y + x));
        }
    }
}

namespace {

// Texels gathered at random from textures the caches have lost arrive a miss at a time; read
// in order first, the textures stream in several times faster. The caches lose them over the
// live show's 16 ms between frames, not between a capture's frames drawn back to back, where
// the reading would be wasted: so only after a pause. A texture with no pixels reads nothing.
void streamInAfterPause(const Image& first, const Image& second)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto pause = std::chrono::milliseconds(4);
    constexpr std::size_t cacheLine = 64;
    static Clock::time_point lastFrame;
    const Clock::time_point now = Clock::now();
    const bool paused = now - lastFrame > pause;
    lastFrame = now;
    if (!paused) return;
    for (const Image* texture : {&first, &second}) {
        const auto* bytes = reinterpret_cast<const char*>(texture->pixels.data());
        const std::size_t size = texture->pixels.size() * sizeof(Pixel);
        for (std::size_t at = 0; at < size; at += cacheLine) __builtin_prefetch(bytes + at);
    }
}

} // namespace

void tunnelScene(std::int32_t frameTime, std::int32_t variant)
{
    if (canvas == nullptr) return;
    // Variants beyond 3 repeat the four targets, so every variant makes the point glide to a
    // place the scene was designed for.
    const Target target = tunnelTargets[static_cast<std::uint32_t>(variant) & 3u];
    tunnelCentre.x = static_cast<float>(0.75 * tunnelCentre.x + 0.25 * target.x);
    tunnelCentre.y = static_cast<float>(0.75 * tunnelCentre.y + 0.25 * target.y);
    // The second layer runs 1.2 times as fast and a second ahead; the clock is left at its time.
    const std::int32_t secondClock = truncateToInt(frameTime * 1.2 + 1000);
    const Image& darkening = imageTable[darkeningSlot];
    const Image& first = imageTable[firstDotsSlot];
    const Image& second = imageTable[secondDotsSlot];
    streamInAfterPause(first, second);
    if (usable(first) && usable(second)) {
        // The AVX2 pass blends a darkening picture the size of the canvas itself; any other,
        // and any in the scalar form, is blitted before it (the blit's SSE2 blend is faster
        // than the scalar pass's).
        const bool inPass = vectorPath() == VectorPath::avx2 && darkening.width == canvasWidth &&
                            darkening.height == canvasHeight && usable(darkening);
        if (!inPass) blitImage(darkening, 0, 0);
        tunnelLayers(tunnelCentre.x, tunnelCentre.y, inPass ? darkening.pixels.data() : nullptr, first, frameTime,
                     second, secondClock, canvasView());
    } else {
        blitImage(darkening, 0, 0);
        tunnelLayer(tunnelCentre.x, tunnelCentre.y, first, frameTime, canvasView());
        tunnelLayer(tunnelCentre.x, tunnelCentre.y, second, secondClock, canvasView());
    }
    setEffectClock(secondClock);
}

void rotozoomScene(std::int32_t frameTime, std::int32_t elapsedMs)
{
    if (canvas == nullptr) return;
    const auto t = static_cast<float>(frameTime);
    const auto shift = static_cast<float>(elapsedMs * f32(0.001f));
    const auto zoom1 = static_cast<float>(2 * static_cast<double>(static_cast<float>(std::sin(t * f32(0.0004f)))));
    const auto zoom2 = static_cast<float>(2 * static_cast<double>(static_cast<float>(std::sin(t * f32(0.0005f)))));
    const auto angle1 = static_cast<float>(t * f32(0.002f));
    const auto angle2 = static_cast<float>(t * f32(0.0035f));
    const Image& darkening = imageTable[darkeningSlot];
    const Image& first = imageTable[firstDotsSlot];
    const Image& second = imageTable[secondDotsSlot];
    streamInAfterPause(first, second);
#if VELQ_X86
    // As in the tunnel scene, the AVX2 form blends a darkening picture the size of the canvas
    // in the layers' own pass.
    if (vectorPath() == VectorPath::avx2 && darkening.width == canvasWidth && darkening.height == canvasHeight &&
        usable(darkening) && usable(first) && usable(second) && gatherable(first) && gatherable(second)) {
        rotozoomLayersAvx2(darkening.pixels.data(), rotozoomSteps(angle1, zoom1, shift, first), first,
                           rotozoomSteps(angle2, zoom2, shift, second), second, canvas);
        return;
    }
#endif
    blitImage(darkening, 0, 0);
    rotozoom(angle1, zoom1, shift, first, canvasView());
    rotozoom(angle2, zoom2, shift, second, canvasView());
}

void warpScene(std::int32_t frameTime)
{
    if (canvas == nullptr) return;
    setEffectClock(frameTime);
    warp(canvasView(), 0, 0, canvasWidth, canvasHeight, imageTable[tileSlot]);
}

} // namespace velq
