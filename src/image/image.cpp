// The picture record's own operations: giving its memory back, and blending it over the canvas.
#include "image/image.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "display/vector_paths.h"
#include "image/blend_avx2.h"

namespace velq {

namespace {

#if defined(__SSE2__)
// blendPixel for two pixels whose bytes are widened to 16-bit words: s * a + d * (255 - a) is at
// most 255 * 255 and cannot wrap, and the shift by 8 is the same division by 256.
inline __m128i blendWords(__m128i source, __m128i dest)
{
    // Each pixel's alpha word copied to its four words.
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(source, 0xFF), 0xFF);
    const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(255), a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(source, a), _mm_mullo_epi16(dest, rest)), 8);
}
#endif

// One clipped row: count pixels of src blended over dst.
void blendRow(const Pixel* src, Pixel* dst, std::int64_t count)
{
    std::int64_t i = 0;
#if defined(__SSE2__)
    // Four pixels at a time; the destination's alpha bytes are put back unchanged.
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        auto* at = reinterpret_cast<__m128i*>(dst + i);
        const __m128i d = _mm_loadu_si128(at);
        const __m128i low = blendWords(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
        const __m128i high = blendWords(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
        const __m128i blended = _mm_packus_epi16(low, high);
        _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(alphaBytes, blended), _mm_and_si128(alphaBytes, d)));
    }
#endif
    for (; i < count; ++i) dst[i] = blendPixel(src[i], dst[i]);
}

#if defined(__x86_64__)
// blendRow eight pixels at a time, the last few by blendRow.
__attribute__((target("avx2"))) void blendRowAvx2(const Pixel* src, Pixel* dst, std::int64_t count)
{
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        auto* at = reinterpret_cast<__m256i*>(dst + i);
        _mm256_storeu_si256(at, blendPixelsAvx2(s, _mm256_loadu_si256(at)));
    }
    blendRow(src + i, dst + i, count - i);
}
#endif

} // namespace

void freeImage(Image& image)
{
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<Pixel>().swap(image.pixels);
    image.height = 0;
    image.width = 0;
}

void blitImage(const Image& image, std::int32_t x, std::int32_t y)
{
    // 64-bit sums: a position near the ends of the 32-bit range must not overflow.
    const std::int64_t w = image.width;
    const std::int64_t h = image.height;
    if (x + w < 0 || y + h < 0 || x > canvasWidth || y > canvasHeight || w * h == 0) return;
    // A record whose pixels did not arrive draws nothing rather than read past them.
    if (image.pixels.size() < static_cast<std::size_t>(w * h)) return;

    // Only the rows and columns that land on the canvas; the same pixels as walking the
    // whole picture and testing 0 <= x + u < 160 and 0 <= y + v < 100 for each.
    const std::int64_t v0 = y < 0 ? -std::int64_t{y} : 0;
    const std::int64_t v1 = std::min<std::int64_t>(h, canvasHeight - std::int64_t{y});
    const std::int64_t u0 = x < 0 ? -std::int64_t{x} : 0;
    const std::int64_t u1 = std::min<std::int64_t>(w, canvasWidth - std::int64_t{x});
    if (u1 <= u0) return;
#if defined(__x86_64__)
    const auto rowBlend = vectorPath() == VectorPath::avx2 ? blendRowAvx2 : blendRow;
#else
    const auto rowBlend = blendRow;
#endif
    for (std::int64_t v = v0; v < v1; ++v) {
        const Pixel* src = image.pixels.data() + v * w;
        Pixel* dst = canvas + (y + v) * canvasWidth;
        rowBlend(src + u0, dst + (x + u0), u1 - u0);
    }
}

} // namespace velq
