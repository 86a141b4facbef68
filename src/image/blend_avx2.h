// blendPixel eight pixels at a time, for the blit and the texture layers' AVX2 forms. Callable
// only from code compiled for AVX2 or marked with its target, where the processor has it.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

namespace velq {

// blendPixel for four pixels whose bytes are widened to 16-bit words: s * a + d * (255 - a) is
// at most 255 * 255 and cannot wrap, and the shift by 8 is the same division by 256.
__attribute__((target("avx2"))) inline __m256i blendWordsAvx2(__m256i source, __m256i dest)
{
    // Each pixel's alpha word copied to its four channel words.
    const __m256i alphaWords = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,
                                                6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i a = _mm256_shuffle_epi8(source, alphaWords);
    const __m256i rest = _mm256_sub_epi16(_mm256_set1_epi16(255), a);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(source, a), _mm256_mullo_epi16(dest, rest)), 8);
}

// blendPixel for eight pixels; the destination keeps its alpha byte.
__attribute__((target("avx2"))) inline __m256i blendPixelsAvx2(__m256i source, __m256i dest)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = blendWordsAvx2(_mm256_unpacklo_epi8(source, zero), _mm256_unpacklo_epi8(dest, zero));
    const __m256i high = blendWordsAvx2(_mm256_unpackhi_epi8(source, zero), _mm256_unpackhi_epi8(dest, zero));
    return _mm256_blendv_epi8(_mm256_packus_epi16(low, high), dest, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}

} // namespace velq
#endif
