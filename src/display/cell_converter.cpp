#include "display/cell_converter.h"

#include "display/vector_paths.h"

#if defined(__SSE2__)
#include "display/cell_lanes.h"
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

namespace {

using Channels = LaneChannels<Sse2Lanes>;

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

// Eight cells starting at the given cell of a cell row.
void convertEight(const Pixel* top, Cell* out)
{
    std::array<Channels, 4> sub; // top-left, top-right, bottom-left, bottom-right
    splitRow(top, sub[0], sub[1]);
    splitRow(top + canvasWidth, sub[2], sub[3]);
    __m128i attributes, mask;
    convertLanes<Sse2Lanes>(sub, attributes, mask);

    alignas(16) std::array<std::uint16_t, 8> masks, attrs;
    _mm_store_si128(reinterpret_cast<__m128i*>(masks.data()), mask);
    _mm_store_si128(reinterpret_cast<__m128i*>(attrs.data()), attributes);
    for (int k = 0; k < 8; ++k) out[k] = Cell{glyphTable[masks[k]], attrs[k]};
}

} // namespace

void convertCanvas(ConstCanvasView pixels, CellBuffer& cells)
{
    if (vectorPath() != VectorPath::avx2 || !convertCanvasAvx2(pixels, cells)) convertCanvasSse2(pixels, cells);
}

bool convertCanvasAvx2(ConstCanvasView pixels, CellBuffer& cells)
{
    if (!processorHasAvx2()) return false;
    convertCanvasAvx2Unchecked(pixels, cells);
    return true;
}

bool cellLuminancesAvx2(std::span<const Pixel> colours, std::span<std::int32_t> out)
{
    if (!processorHasAvx2()) return false;
    cellLuminancesAvx2Unchecked(colours, out);
    return true;
}

void convertCanvasSse2(ConstCanvasView pixels, CellBuffer& cells)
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
        _mm_store_si128(reinterpret_cast<__m128i*>(y.data()), luminanceLanes<Sse2Lanes>(c.red, c.green, c.blue));
        for (int k = 0; k < 8; ++k) out[i + k] = y[k];
    }
    for (; i < colours.size(); ++i) out[i] = cellLuminance(pixelRed(colours[i]), pixelGreen(colours[i]), pixelBlue(colours[i]));
}

#else

void convertCanvas(ConstCanvasView pixels, CellBuffer& cells)
{
    convertCanvasPlain(pixels, cells);
}

void convertCanvasSse2(ConstCanvasView pixels, CellBuffer& cells)
{
    convertCanvasPlain(pixels, cells);
}

bool convertCanvasAvx2(ConstCanvasView, CellBuffer&) { return false; }
bool cellLuminancesAvx2(std::span<const Pixel>, std::span<std::int32_t>) { return false; }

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
