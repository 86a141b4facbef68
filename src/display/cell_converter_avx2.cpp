// The converter's AVX2 form: sixteen cells a vector. This file alone is compiled for AVX2;
// its functions are called only where the processor has it (convertCanvasAvx2 checks).
#include "display/cell_converter.h"

#if defined(__AVX2__)

#include "display/cell_lanes.h"

namespace velq {

namespace {

using Channels = LaneChannels<Avx2Lanes>;

// Channels of sixteen pixels (two vectors of eight) as 16-bit lanes. The packing works within
// each 128-bit half, so the lanes hold cells 0 1 4 5 8 9 12 13 | 2 3 6 7 10 11 14 15 of the
// sixteen (see splitRow); every channel shares that order, and storeCells undoes it.
Channels channelsOf(__m256i first, __m256i second)
{
    const __m256i byte = _mm256_set1_epi32(0xFF);
    auto channel = [&](int shift) {
        return _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(first, shift), byte),
                                  _mm256_and_si256(_mm256_srli_epi32(second, shift), byte));
    };
    return {channel(0), channel(8), channel(16)};
}

// The left (even) and right (odd) pixels of sixteen cells in one canvas row.
void splitRow(const Pixel* row, Channels& left, Channels& right)
{
    const auto load = [row](int i) { return _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8 * i))); };
    const __m256 a = load(0), b = load(1), c = load(2), d = load(3);
    // Within each half: pixels 0 2 8 10 | 4 6 12 14 of a and b, so cells 0 1 4 5 | 2 3 6 7.
    left = channelsOf(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                      _mm256_castps_si256(_mm256_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0))));
    right = channelsOf(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
                       _mm256_castps_si256(_mm256_shuffle_ps(c, d, _MM_SHUFFLE(3, 1, 3, 1))));
}

// The sixteen cells in order: glyphs looked up by mask, each glyph beside its attribute.
void storeCells(__m256i mask, __m256i attributes, Cell* out)
{
    static_assert(sizeof(Cell) == 4);
    const __m256i table = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(glyphTable.data())));
    // The mask's high byte is 0, which would look up glyph 0: keep the low byte only.
    const __m256i glyphs = _mm256_and_si256(_mm256_shuffle_epi8(table, mask), _mm256_set1_epi16(0xFF));
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const __m256i first = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi16(glyphs, attributes), order);
    const __m256i second = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi16(glyphs, attributes), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), second);
}

} // namespace

void convertCanvasAvx2Unchecked(ConstCanvasView pixels, CellBuffer& cells)
{
    static_assert(consoleColumns % 16 == 0);
    for (int row = 0; row < consoleRows; ++row)
        for (int column = 0; column < consoleColumns; column += 16) {
            const Pixel* top = &pixels[static_cast<std::size_t>(2 * row * canvasWidth + 2 * column)];
            std::array<Channels, 4> sub; // top-left, top-right, bottom-left, bottom-right
            splitRow(top, sub[0], sub[1]);
            splitRow(top + canvasWidth, sub[2], sub[3]);
            __m256i attributes, mask;
            convertLanes<Avx2Lanes>(sub, attributes, mask);
            storeCells(mask, attributes, &cells[static_cast<std::size_t>(row * consoleColumns + column)]);
        }
}

void cellLuminancesAvx2Unchecked(std::span<const Pixel> colours, std::span<std::int32_t> out)
{
    std::size_t i = 0;
    for (; i + 16 <= colours.size(); i += 16) {
        // Packed within halves, colours 0..7 and 8..15 land in the lanes as 0-3 8-11 | 4-7 12-15.
        const Channels c = channelsOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(&colours[i])),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&colours[i + 8])));
        alignas(32) std::array<std::int16_t, 16> y;
        _mm256_store_si256(reinterpret_cast<__m256i*>(y.data()), luminanceLanes<Avx2Lanes>(c.red, c.green, c.blue));
        constexpr std::array<int, 16> colourOfLane = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};
        for (int k = 0; k < 16; ++k) out[i + colourOfLane[k]] = y[k];
    }
    for (; i < colours.size(); ++i) out[i] = cellLuminance(pixelRed(colours[i]), pixelGreen(colours[i]), pixelBlue(colours[i]));
}

} // namespace velq

#endif
