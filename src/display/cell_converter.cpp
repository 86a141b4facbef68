#include "display/cell_converter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velq {

std::uint8_t classifyColor(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    const std::uint8_t r = static_cast<std::uint8_t>(red);
    const std::uint8_t g = static_cast<std::uint8_t>(green);
    const std::uint8_t b = static_cast<std::uint8_t>(blue);
    std::uint8_t bits = 0;
    if (r > 180 || g > 180 || b > 180) bits |= 0x80;
    if (r > 80) bits |= 0x40;
    if (g > 80) bits |= 0x20;
    if (b > 80) bits |= 0x10;
    return bits;
}

std::int32_t cellLuminance(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    const double r = static_cast<std::uint8_t>(red);
    const double g = static_cast<std::uint8_t>(green);
    const double b = static_cast<std::uint8_t>(blue);
    const auto y = static_cast<std::int32_t>((r * 0.33 + g * 0.5) + b * 0.17);
    return y > 255 ? 255 : y;
}

Cell convertCell(ConstCanvasView pixels, int column, int row)
{
    const int base = 2 * row * canvasWidth + 2 * column;
    const std::array<Pixel, 4> sub = {pixels[base], pixels[base + 1], pixels[base + canvasWidth],
                                      pixels[base + canvasWidth + 1]};

    int sumR = 0, sumG = 0, sumB = 0;
    for (Pixel p : sub) {
        sumR += pixelRed(p);
        sumG += pixelGreen(p);
        sumB += pixelBlue(p);
    }
    const int avgR = sumR / 4, avgG = sumG / 4, avgB = sumB / 4;

    const std::uint8_t background = classifyColor(avgR, avgG, avgB);

    // The palette puts an "on" channel at 128 (dark) or 255 (bright); under the intensity bit
    // an "off" channel counts as -1, so 2L - 1 maps 128 to 255 and 0 to -1.
    int levelR = (background & 0x40) ? 128 : 0;
    int levelG = (background & 0x20) ? 128 : 0;
    int levelB = (background & 0x10) ? 128 : 0;
    if (background & 0x80) {
        levelR = 2 * levelR - 1;
        levelG = 2 * levelG - 1;
        levelB = 2 * levelB - 1;
    }
    // Residuals run from -255 to 511; only their low byte counts (a negative one wraps).
    const auto resR = static_cast<std::uint32_t>(2 * avgR - levelR);
    const auto resG = static_cast<std::uint32_t>(2 * avgG - levelG);
    const auto resB = static_cast<std::uint32_t>(2 * avgB - levelB);

    const std::uint8_t foreground = classifyColor(resR, resG, resB) >> 4;

    const std::int32_t o = cellLuminance(avgR, avgG, avgB);
    const std::int32_t q = cellLuminance(resR, resG, resB);
    const bool darkInk = o > q;

    unsigned mask = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const std::int32_t t = cellLuminance(pixelRed(sub[i]), pixelGreen(sub[i]), pixelBlue(sub[i]));
        const bool dark = t < o - t / 4;
        if (dark == darkInk) mask |= 1u << i;
    }
    return Cell{glyphTable[mask], static_cast<std::uint16_t>(background | foreground)};
}

#if defined(__SSE2__)

// The fast form works on eight cells at once in 16-bit lanes (SSE2, which every x86-64 has).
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

namespace {

__m128i broadcast16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }

// The double formula for eight lanes of 16-bit channels.
__m128i luminanceByDoubles(__m128i r, __m128i g, __m128i b)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128d kr = _mm_set1_pd(0.33), kg = _mm_set1_pd(0.5), kb = _mm_set1_pd(0.17);
    // Two lanes at a time, from the low (part 0) or high (part 1) eight bytes of 32-bit lanes.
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
    return _mm_min_epi16(_mm_packs_epi32(low, high), broadcast16(255));
}

// cellLuminance of eight lanes of channels 0..255.
__m128i luminance8(__m128i r, __m128i g, __m128i b)
{
    const __m128i n = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, broadcast16(33)), _mm_mullo_epi16(g, broadcast16(50))),
                                    _mm_mullo_epi16(b, broadcast16(17)));
    // floor(n / 100) = (n * 5243) >> 19 for every n up to 25500.
    const __m128i quotient = _mm_srli_epi16(_mm_mulhi_epu16(n, broadcast16(5243)), 3);
    const __m128i whole = _mm_cmpeq_epi16(n, _mm_mullo_epi16(quotient, broadcast16(100)));
    const __m128i suspect = _mm_andnot_si128(_mm_cmpeq_epi16(r, b),
                                             _mm_and_si128(_mm_cmpgt_epi16(r, broadcast16(96)),
                                                           _mm_and_si128(_mm_cmpgt_epi16(b, broadcast16(0)),
                                                                         _mm_cmplt_epi16(b, broadcast16(145)))));
    const __m128i undecided = _mm_and_si128(whole, suspect);
    if (_mm_movemask_epi8(undecided) == 0) return quotient;
    const __m128i exact = luminanceByDoubles(r, g, b);
    return _mm_or_si128(_mm_and_si128(undecided, exact), _mm_andnot_si128(undecided, quotient));
}

struct Channels {
    __m128i red, green, blue;
};

// Channels of eight pixels (two vectors of four) as 16-bit lanes.
Channels channelsOf(__m128i first, __m128i second)
{
    const __m128i byte = _mm_set1_epi32(0xFF);
    auto channel = [&](int shift) {
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(first, shift), byte),
                               _mm_and_si128(_mm_srli_epi32(second, shift), byte));
    };
    return {channel(0), channel(8), channel(16)};
}

// The left (even) and right (odd) pixels of eight cells in one canvas row.
void splitRow(const Pixel* row, Channels& left, Channels& right)
{
    const auto load = [row](int i) { return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * i))); };
    const __m128 a = load(0), b = load(1), c = load(2), d = load(3);
    left = channelsOf(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                      _mm_castps_si128(_mm_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0))));
    right = channelsOf(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
                       _mm_castps_si128(_mm_shuffle_ps(c, d, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Lanes of all ones where a channel exceeds the limit (channels are 0..511, so signed compares do).
__m128i above(__m128i v, int limit) { return _mm_cmpgt_epi16(v, broadcast16(limit)); }

// Eight cells starting at the given cell of a cell row.
void convertEight(const Pixel* top, Cell* out)
{
    std::array<Channels, 4> sub; // top-left, top-right, bottom-left, bottom-right
    splitRow(top, sub[0], sub[1]);
    splitRow(top + canvasWidth, sub[2], sub[3]);

    auto average = [&](__m128i Channels::*channel) {
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(sub[0].*channel, sub[1].*channel),
                                          _mm_add_epi16(sub[2].*channel, sub[3].*channel));
        return _mm_srli_epi16(sum, 2);
    };
    const Channels avg{average(&Channels::red), average(&Channels::green), average(&Channels::blue)};

    const __m128i onR = above(avg.red, 80), onG = above(avg.green, 80), onB = above(avg.blue, 80);
    const __m128i bright = above(_mm_max_epi16(_mm_max_epi16(avg.red, avg.green), avg.blue), 180);

    // Level of a channel: on 128, or 255 when bright; off 0, or -1 when bright (all ones).
    const __m128i onLevel = _mm_add_epi16(broadcast16(128), _mm_and_si128(bright, broadcast16(127)));
    auto residual = [&](__m128i a, __m128i on) {
        const __m128i level = _mm_or_si128(_mm_and_si128(on, onLevel), _mm_andnot_si128(on, bright));
        return _mm_and_si128(_mm_sub_epi16(_mm_add_epi16(a, a), level), broadcast16(0xFF));
    };
    const Channels res{residual(avg.red, onR), residual(avg.green, onG), residual(avg.blue, onB)};
    const __m128i resBright = above(_mm_max_epi16(_mm_max_epi16(res.red, res.green), res.blue), 180);

    auto bit = [](__m128i lanes, int value) { return _mm_and_si128(lanes, broadcast16(value)); };
    const __m128i attributes =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(bit(bright, 0x80), bit(onR, 0x40)), _mm_or_si128(bit(onG, 0x20), bit(onB, 0x10))),
                     _mm_or_si128(_mm_or_si128(bit(resBright, 0x08), bit(above(res.red, 80), 0x04)),
                                  _mm_or_si128(bit(above(res.green, 80), 0x02), bit(above(res.blue, 80), 0x01))));

    const __m128i o = luminance8(avg.red, avg.green, avg.blue);
    const __m128i q = luminance8(res.red, res.green, res.blue);
    const __m128i darkInk = _mm_cmpgt_epi16(o, q);

    __m128i mask = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const __m128i t = luminance8(sub[i].red, sub[i].green, sub[i].blue);
        const __m128i dark = _mm_cmpgt_epi16(_mm_sub_epi16(o, _mm_srli_epi16(t, 2)), t);
        // The sub-pixel belongs to the ink when its darkness matches the ink's.
        mask = _mm_or_si128(mask, _mm_andnot_si128(_mm_xor_si128(dark, darkInk), broadcast16(1 << i)));
    }

    alignas(16) std::array<std::uint16_t, 8> masks, attrs;
    _mm_store_si128(reinterpret_cast<__m128i*>(masks.data()), mask);
    _mm_store_si128(reinterpret_cast<__m128i*>(attrs.data()), attributes);
    for (int k = 0; k < 8; ++k) out[k] = Cell{glyphTable[masks[k]], attrs[k]};
}

} // namespace

void convertCanvas(ConstCanvasView pixels, CellBuffer& cells)
{
    static_assert(consoleColumns % 8 == 0);
    for (int row = 0; row < consoleRows; ++row)
        for (int column = 0; column < consoleColumns; column += 8)
            convertEight(&pixels[static_cast<std::size_t>(2 * row * canvasWidth + 2 * column)],
                         &cells[static_cast<std::size_t>(row * consoleColumns + column)]);
}

void cellLuminances(std::span<const Pixel> colours, std::span<std::int32_t> out)
{
    std::size_t i = 0;
    for (; i + 8 <= colours.size(); i += 8) {
        const Channels c = channelsOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&colours[i])),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(&colours[i + 4])));
        alignas(16) std::array<std::int16_t, 8> y;
        _mm_store_si128(reinterpret_cast<__m128i*>(y.data()), luminance8(c.red, c.green, c.blue));
        for (int k = 0; k < 8; ++k) out[i + k] = y[k];
    }
    for (; i < colours.size(); ++i) out[i] = cellLuminance(pixelRed(colours[i]), pixelGreen(colours[i]), pixelBlue(colours[i]));
}

#else

void convertCanvas(ConstCanvasView pixels, CellBuffer& cells)
{
    convertCanvasPlain(pixels, cells);
}

void cellLuminances(std::span<const Pixel> colours, std::span<std::int32_t> out)
{
    for (std::size_t i = 0; i < colours.size(); ++i)
        out[i] = cellLuminance(pixelRed(colours[i]), pixelGreen(colours[i]), pixelBlue(colours[i]));
}

#endif

void convertCanvasPlain(ConstCanvasView pixels, CellBuffer& cells)
{
    for (int row = 0; row < consoleRows; ++row)
        for (int column = 0; column < consoleColumns; ++column)
            cells[row * consoleColumns + column] = convertCell(pixels, column, row);
}

} // namespace velq
