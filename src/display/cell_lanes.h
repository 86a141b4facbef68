// The fast converter's arithmetic on lanes of 16-bit channels, written once for both vector
// forms: SSE2 (eight cells a vector, every x86-64) and AVX2 (sixteen). Each form's source file
// instantiates it with its own instruction set, so everything here has internal linkage: the
// linker must never pick one file's copy for the other.
//
// It keeps every step of convertCell exact: the channel sums, averages, residuals and
// thresholds are small integers, and the luminance's double formula is replaced only where an
// integer form provably gives the same value.
//
// The luminance's exact value is n / 100 with n = 33r + 50g + 17b (at most 25500). The double
// formula lies within 1e-12 of it, so when n is not a multiple of 100 the exact value is at
// least 0.01 from a whole number and both truncate alike: floor(n / 100). When n is a multiple
// of 100 the double sum may fall just short of the whole number. 810 colours do, and all of
// them have red 97..251, blue 1..144 and red unlike blue; only lanes with such channels and n a
// multiple of 100 evaluate the double formula itself, in the same operations and order. (Black,
// greys and most colours of a real frame have n a multiple of 100 but lie outside.)
#pragma once

#include <array>

#include <immintrin.h>

namespace velq {
namespace {

// The double formula for eight lanes of 16-bit channels.
inline __m128i luminanceByDoubles(__m128i r, __m128i g, __m128i b)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128d kr = _mm_set1_pd(0.33), kg = _mm_set1_pd(0.5), kb = _mm_set1_pd(0.17);
    // Two lanes at a time, from the low or the high eight bytes of 32-bit lanes.
    auto two = [&](__m128i r32, __m128i g32, __m128i b32) {
        const __m128d y = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(r32), kr), _mm_mul_pd(_mm_cvtepi32_pd(g32), kg)),
                                     _mm_mul_pd(_mm_cvtepi32_pd(b32), kb));
        return _mm_cvttpd_epi32(y); // truncates, as the cast does
    };
    auto four = [&](__m128i r32, __m128i g32, __m128i b32) {
        const __m128i low = two(r32, g32, b32);
        const __m128i high = two(_mm_srli_si128(r32, 8), _mm_srli_si128(g32, 8), _mm_srli_si128(b32, 8));
        return _mm_unpacklo_epi64(low, high);
    };
    const __m128i low = four(_mm_unpacklo_epi16(r, zero), _mm_unpacklo_epi16(g, zero), _mm_unpacklo_epi16(b, zero));
    const __m128i high = four(_mm_unpackhi_epi16(r, zero), _mm_unpackhi_epi16(g, zero), _mm_unpackhi_epi16(b, zero));
    return _mm_min_epi16(_mm_packs_epi32(low, high), _mm_set1_epi16(255));
}

// The 16-bit lane operations the converter needs, for one vector width.
struct Sse2Lanes {
    using V = __m128i;
    static V set(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    static V add(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
    static V mullo(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V mulhiUnsigned(V a, V b) { return _mm_mulhi_epu16(a, b); }
    template <int bits>
    static V shiftRight(V a) { return _mm_srli_epi16(a, bits); }
    static V equal(V a, V b) { return _mm_cmpeq_epi16(a, b); }
    static V greater(V a, V b) { return _mm_cmpgt_epi16(a, b); }
    static V max(V a, V b) { return _mm_max_epi16(a, b); }
    static V bitAnd(V a, V b) { return _mm_and_si128(a, b); }
    static V bitOr(V a, V b) { return _mm_or_si128(a, b); }
    static V bitXor(V a, V b) { return _mm_xor_si128(a, b); }
    static V andNot(V a, V b) { return _mm_andnot_si128(a, b); }
    static V zero() { return _mm_setzero_si128(); }
    static bool any(V a) { return _mm_movemask_epi8(a) != 0; }
    static V byDoubles(V r, V g, V b) { return luminanceByDoubles(r, g, b); }
};

#if defined(__AVX2__)
struct Avx2Lanes {
    using V = __m256i;
    static V set(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static V add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V mullo(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V mulhiUnsigned(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    template <int bits>
    static V shiftRight(V a) { return _mm256_srli_epi16(a, bits); }
    static V equal(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
    static V greater(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
    static V max(V a, V b) { return _mm256_max_epi16(a, b); }
    static V bitAnd(V a, V b) { return _mm256_and_si256(a, b); }
    static V bitOr(V a, V b) { return _mm256_or_si256(a, b); }
    static V bitXor(V a, V b) { return _mm256_xor_si256(a, b); }
    static V andNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    static V zero() { return _mm256_setzero_si256(); }
    static bool any(V a) { return _mm256_movemask_epi8(a) != 0; }
    static V byDoubles(V r, V g, V b)
    {
        const auto half = [&](int upper) {
            const auto part = [upper](V v) { return upper ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v); };
            return luminanceByDoubles(part(r), part(g), part(b));
        };
        return _mm256_inserti128_si256(_mm256_castsi128_si256(half(0)), half(1), 1);
    }
};
#endif

template <typename L>
struct LaneChannels {
    typename L::V red, green, blue;
};

// cellLuminance of lanes of channels 0..255.
template <typename L>
typename L::V luminanceLanes(typename L::V r, typename L::V g, typename L::V b)
{
    using V = typename L::V;
    const V n = L::add(L::add(L::mullo(r, L::set(33)), L::mullo(g, L::set(50))), L::mullo(b, L::set(17)));
    // floor(n / 100) = (n * 5243) >> 19 for every n up to 25500.
    const V quotient = L::template shiftRight<3>(L::mulhiUnsigned(n, L::set(5243)));
    const V whole = L::equal(n, L::mullo(quotient, L::set(100)));
    const V inBox = L::andNot(L::equal(r, b), L::bitAnd(L::greater(r, L::set(96)),
                                                        L::bitAnd(L::greater(b, L::zero()), L::greater(L::set(145), b))));
    const V undecided = L::bitAnd(whole, inBox);
    if (!L::any(undecided)) return quotient;
    const V exact = L::byDoubles(r, g, b);
    return L::bitOr(L::bitAnd(undecided, exact), L::andNot(undecided, quotient));
}

// Attributes and coverage masks of a vector of cells from their four sub-pixels' channels
// (top-left, top-right, bottom-left, bottom-right), each step as convertCell takes it.
template <typename L>
void convertLanes(const std::array<LaneChannels<L>, 4>& sub, typename L::V& attributes, typename L::V& mask)
{
    using V = typename L::V;
    auto average = [&](V LaneChannels<L>::*channel) {
        const V sum = L::add(L::add(sub[0].*channel, sub[1].*channel), L::add(sub[2].*channel, sub[3].*channel));
        return L::template shiftRight<2>(sum);
    };
    const LaneChannels<L> avg{average(&LaneChannels<L>::red), average(&LaneChannels<L>::green),
                              average(&LaneChannels<L>::blue)};
    // Lanes of all ones where a channel exceeds the limit (channels are 0..511, so signed compares do).
    const auto above = [](V v, int limit) { return L::greater(v, L::set(limit)); };

    const V onR = above(avg.red, 80), onG = above(avg.green, 80), onB = above(avg.blue, 80);
    const V bright = above(L::max(L::max(avg.red, avg.green), avg.blue), 180);

    // Level of a channel: on 128, or 255 when bright; off 0, or -1 when bright (all ones).
    const V onLevel = L::add(L::set(128), L::bitAnd(bright, L::set(127)));
    auto residual = [&](V a, V on) {
        const V level = L::bitOr(L::bitAnd(on, onLevel), L::andNot(on, bright));
        return L::bitAnd(L::sub(L::add(a, a), level), L::set(0xFF));
    };
    const LaneChannels<L> res{residual(avg.red, onR), residual(avg.green, onG), residual(avg.blue, onB)};
    const V resBright = above(L::max(L::max(res.red, res.green), res.blue), 180);

    auto bit = [](V lanes, int value) { return L::bitAnd(lanes, L::set(value)); };
    attributes = L::bitOr(L::bitOr(L::bitOr(bit(bright, 0x80), bit(onR, 0x40)), L::bitOr(bit(onG, 0x20), bit(onB, 0x10))),
                          L::bitOr(L::bitOr(bit(resBright, 0x08), bit(above(res.red, 80), 0x04)),
                                   L::bitOr(bit(above(res.green, 80), 0x02), bit(above(res.blue, 80), 0x01))));

    const V o = luminanceLanes<L>(avg.red, avg.green, avg.blue);
    const V q = luminanceLanes<L>(res.red, res.green, res.blue);
    const V darkInk = L::greater(o, q);

    mask = L::zero();
    for (int i = 0; i < 4; ++i) {
        const V t = luminanceLanes<L>(sub[i].red, sub[i].green, sub[i].blue);
        const V dark = L::greater(L::sub(o, L::template shiftRight<2>(t)), t);
        // The sub-pixel belongs to the ink when its darkness matches the ink's.
        mask = L::bitOr(mask, L::andNot(L::bitXor(dark, darkInk), L::set(1 << i)));
    }
}

} // namespace
} // namespace velq
