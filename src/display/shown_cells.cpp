/*
 * Rewrites each cell in its visible form over what the terminal shows, and returns a bit mask of
 * which cells changed. With SSE2, it takes four cells per 128-bit register and leaves fewer than
 * four to the scalar loop; both paths give the same bits and cells.
 */
#include "display/shown_cells.h"

#include <cassert>
#include <cstddef>



#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velq {

namespace {

#if defined(__SSE2__)
static_assert(sizeof(Cell) == 4 && offsetof(Cell, attributes) == 2, "a cell is one 32-bit lane");

// visibleCell on four cells, each a 32-bit lane: the character in the low half, the attributes
// in the high one.
__m128i visibleLanes(__m128i cells)
{
    const __m128i nibble = _mm_set1_epi32(0x0F);
    const __m128i character = _mm_and_si128(cells, _mm_set1_epi32(0xFFFF));
    const __m128i foreground = _mm_and_si128(_mm_srli_epi32(cells, 16), nibble);
    const __m128i background = _mm_and_si128(_mm_srli_epi32(cells, 20), nibble);
    const __m128i notPrintable = _mm_or_si128(_mm_cmplt_epi32(character, _mm_set1_epi32(0x20)),
                                              _mm_cmpgt_epi32(character, _mm_set1_epi32(0x7E)));
    const __m128i backgroundOnly =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(character, _mm_set1_epi32(blankGlyph)), notPrintable),
                     _mm_cmpeq_epi32(foreground, background));
    const __m128i blank = _mm_or_si128(_mm_set1_epi32(blankGlyph), _mm_slli_epi32(background, 20));
    // The attribute byte above the two colours is dropped, as visibleCell's `& 0xFF` does.
    const __m128i kept = _mm_and_si128(cells, _mm_set1_epi32(0x00FFFFFF));
    return _mm_or_si128(_mm_and_si128(backgroundOnly, blank), _mm_andnot_si128(backgroundOnly, kept));
}
#endif

} // namespace

std::uint64_t takeVisibleCells(std::span<const Cell> cells, std::span<Cell> shown)
{
    assert(cells.size() <= 64 && cells.size() == shown.size());
    std::uint64_t changed = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= cells.size(); k += 4) {
        auto* const at = reinterpret_cast<__m128i*>(shown.data() + k);
        const __m128i visible = visibleLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells.data() + k)));
        // Compare before the store: the old shown cells are overwritten next.
        const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(visible, _mm_loadu_si128(at))));
        _mm_storeu_si128(at, visible);
        // Movemask gives one bit per equal lane, so inverting gives the changed ones. Example: k =
        // 8 with lanes 1 and 3 different gives same = 0b0101, then 0b1010 << 8, which sets bits 9
        // and 11.
        changed |= static_cast<std::uint64_t>(~same & 0x0F) << k;
    }
#endif
    // Cells left after the last whole group of four; all of them when SSE2 is absent.
    for (; k < cells.size(); ++k) {
        const Cell visible = visibleCell(cells[k]);
        changed |= static_cast<std::uint64_t>(!(visible == shown[k])) << k;
        shown[k] = visible;
    }
    return changed;
}

} // namespace velq
