#include "display/row_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velq {

namespace {

constexpr std::uint32_t matchFlag = 1u << 31;
constexpr std::size_t minMatch = 4; // a shorter match seldom costs fewer bits than its literals
constexpr std::size_t maxMatch = 258;
constexpr std::size_t maxDistance = 32768;
constexpr int hashBits = 12;

constexpr int literalLengthSymbols = 286;
constexpr int distanceSymbols = 30;
constexpr int endOfBlock = 256;
constexpr int maxCodeBits = 15;
constexpr int maxCodeLengthBits = 7;

constexpr std::array<std::uint16_t, 29> lengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> lengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> distanceBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                        33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> distanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code length code's own lengths are sent.
constexpr std::array<std::uint8_t, 19> codeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The length code (0 to 28, symbol 257 on) of every match length.
constexpr std::array<std::uint8_t, maxMatch + 1> lengthCode = [] {
    std::array<std::uint8_t, maxMatch + 1> table{};
    for (std::size_t length = 3; length <= maxMatch; ++length) {
        std::size_t code = 0;
        while (code + 1 < lengthBase.size() && lengthBase[code + 1] <= length) ++code;
        table[length] = static_cast<std::uint8_t>(code);
    }
    return table;
}();

constexpr std::uint8_t distanceCodeOf(std::size_t distance)
{
    std::size_t code = 0;
    while (code + 1 < distanceBase.size() && distanceBase[code + 1] <= distance) ++code;
    return static_cast<std::uint8_t>(code);
}

// The distance code of distance d: entry d - 1 below 256, else entry 256 + (d - 1) / 128, since
// from code 16 on every code's range starts at a multiple of 128, plus one.
constexpr std::array<std::uint8_t, 512> distanceCodes = [] {
    std::array<std::uint8_t, 512> table{};
    for (std::size_t i = 0; i < 256; ++i) {
        table[i] = distanceCodeOf(i + 1);
        table[256 + i] = distanceCodeOf((i << 7) + 1);
    }
    return table;
}();

std::uint8_t distanceCode(std::size_t distance)
{
    return distance <= 256 ? distanceCodes[distance - 1] : distanceCodes[256 + ((distance - 1) >> 7)];
}

// How many bytes from at on equal those distance before them, at most limit.
std::size_t matchLength(const std::uint8_t* at, std::size_t distance, std::size_t limit)
{
    const std::uint8_t* from = at - distance;
    std::size_t length = 0;
#if defined(__SSE2__)
    // Most matches run for dozens of bytes: 32 compared a step.
    while (length + 32 <= limit) {
        const auto equal = [&](std::size_t offset) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + offset));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + offset));
            return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        };
        const std::uint32_t differ = ~(equal(length) | equal(length + 16) << 16);
        if (differ != 0) return length + static_cast<std::size_t>(std::countr_zero(differ));
        length += 32;
    }
#endif
    while (length + 8 <= limit) {
        std::uint64_t a, b;
        std::memcpy(&a, at + length, 8);
        std::memcpy(&b, from + length, 8);
        if (a != b) {
            if constexpr (std::endian::native == std::endian::little) return length + std::countr_zero(a ^ b) / 8;
            else break;
        }
        length += 8;
    }
    while (length < limit && at[length] == from[length]) ++length;
    return length;
}

// One Huffman code: a length and the bit-reversed code (deflate sends codes from their top bit
// on, its bits from the bottom) for each symbol.
template <std::size_t N>
struct Code {
    std::array<std::uint8_t, N> lengths{};
    std::array<std::uint16_t, N> bits{};
};

// Code lengths of at most limit bits for the frequencies: a Huffman code made by the two-queue
// method; while it is too deep the frequencies are halved (a used symbol stays used), which
// flattens it. A lone used symbol gets one bit.
template <std::size_t N>
void makeCode(const std::array<std::uint32_t, N>& frequencies, int limit, Code<N>& code)
{
    std::array<std::uint32_t, N> weights = frequencies;
    std::array<std::uint16_t, N> symbols{};
    std::size_t used = 0;
    for (std::size_t s = 0; s < N; ++s)
        if (weights[s] > 0) symbols[used++] = static_cast<std::uint16_t>(s);
    code.lengths.fill(0);
    if (used == 1) code.lengths[symbols[0]] = 1;
    if (used >= 2) {
        std::array<std::uint32_t, 2 * N> weight{};
        std::array<std::uint16_t, 2 * N> parent{};
        std::array<std::uint8_t, 2 * N> depth{};
        for (;;) {
            std::sort(symbols.begin(), symbols.begin() + static_cast<std::ptrdiff_t>(used),
                      [&](std::uint16_t a, std::uint16_t b) { return weights[a] < weights[b] || (weights[a] == weights[b] && a < b); });
            for (std::size_t i = 0; i < used; ++i) weight[i] = weights[symbols[i]];
            // Leaves in rising weight, then the inner nodes as they are made, which also rise.
            std::size_t leaf = 0, inner = used;
            const auto lightest = [&](std::size_t made) { return leaf < used && (inner >= made || weight[leaf] <= weight[inner]) ? leaf++ : inner++; };
            for (std::size_t made = used; made < 2 * used - 1; ++made) {
                const std::size_t a = lightest(made), b = lightest(made);
                weight[made] = weight[a] + weight[b];
                parent[a] = parent[b] = static_cast<std::uint16_t>(made);
            }
            depth[2 * used - 2] = 0;
            int deepest = 0;
            for (std::size_t i = 2 * used - 2; i-- > 0;) {
                depth[i] = static_cast<std::uint8_t>(depth[parent[i]] + 1);
                deepest = std::max<int>(deepest, depth[i]);
            }
            if (deepest <= limit) break;
            for (std::size_t i = 0; i < used; ++i) weights[symbols[i]] = (weights[symbols[i]] >> 1) | 1;
        }
        for (std::size_t i = 0; i < used; ++i) code.lengths[symbols[i]] = depth[i];
    }
    // Canonical codes: shorter codes first, within a length by symbol.
    std::array<std::uint16_t, maxCodeBits + 2> count{}, next{};
    for (const std::uint8_t length : code.lengths) ++count[length];
    count[0] = 0;
    std::uint16_t value = 0;
    for (int bits = 1; bits <= maxCodeBits; ++bits) {
        value = static_cast<std::uint16_t>((value + count[bits - 1]) << 1);
        next[bits] = value;
    }
    for (std::size_t s = 0; s < N; ++s) {
        const int length = code.lengths[s];
        if (length == 0) continue;
        const std::uint16_t forward = next[length]++;
        std::uint16_t reversed = 0;
        for (int b = 0; b < length; ++b) reversed = static_cast<std::uint16_t>(reversed | (((forward >> b) & 1u) << (length - 1 - b)));
        code.bits[s] = reversed;
    }
}

// Gives a count of one to the first unused symbols until two are used: a code of one symbol
// would be incomplete, which some inflaters refuse.
template <std::size_t N>
void usedTwice(std::array<std::uint32_t, N>& counts)
{
    auto used = std::count_if(counts.begin(), counts.end(), [](std::uint32_t n) { return n > 0; });
    for (std::size_t s = 0; used < 2; ++s)
        if (counts[s] == 0) {
            counts[s] = 1;
            ++used;
        }
}

// Deflate's bit order: each value from its lowest bit on, into bytes from their lowest bit on.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}
    // Up to 31 bits at once (a code and its extra bits make at most 28).
    void put(std::uint32_t value, int count)
    {
        buffer_ |= std::uint64_t{value} << count_;
        count_ += count;
        if (count_ >= 32) {
            for (int i = 0; i < 4; ++i) out_[i] = static_cast<std::uint8_t>(buffer_ >> (8 * i));
            out_ += 4;
            buffer_ >>= 32;
            count_ -= 32;
        }
    }
    // Ends on a whole byte; the end of what was written.
    std::uint8_t* finish()
    {
        for (; count_ > 0; count_ -= 8) {
            *out_++ = static_cast<std::uint8_t>(buffer_);
            buffer_ >>= 8;
        }
        count_ = 0;
        return out_;
    }

private:
    std::uint8_t* out_;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

} // namespace

RowDeflate::RowDeflate(std::size_t rowBytes, std::size_t cellBytes)
    : rowBytes_(rowBytes), cellBytes_(cellBytes), lastSeen_(std::size_t{1} << hashBits)
{
}

std::size_t RowDeflate::bound(std::size_t size)
{
    // A literal takes at most 15 bits, a match of four bytes or more at most 48; then the
    // block's header (under 400 bytes), the zlib header and the checksum.
    return size * 2 + 512;
}

std::size_t RowDeflate::compress(std::span<const std::uint8_t> rows, std::uint8_t* out)
{
    const std::uint8_t* data = rows.data();
    const std::size_t size = rows.size();
    tokens_.clear();
    tokens_.reserve(size + 1);
    std::fill(lastSeen_.begin(), lastSeen_.end(), 0u);
    std::array<std::uint32_t, literalLengthSymbols> literalLengthCounts{};
    std::array<std::uint32_t, distanceSymbols> distanceCounts{};

    // Greedy: the longer match of the two candidates, else literals up to where the next cell
    // (or the next row's filter byte) begins, where matching is tried again.
    std::size_t at = 0;
    while (at < size) {
        std::size_t bestLength = 0, bestDistance = 0;
        const std::size_t limit = std::min(maxMatch, size - at);
        if (limit >= minMatch) {
            const auto consider = [&](std::size_t distance) {
                if (distance == 0 || distance > at || distance > maxDistance || distance == bestDistance) return;
                // Only a match longer than the best so far counts: its last byte decides most.
                if (bestLength > 0 && data[at + bestLength] != data[at + bestLength - distance]) return;
                const std::size_t length = matchLength(data + at, distance, limit);
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = distance;
                }
            };
            consider(rowBytes_);
            std::uint32_t four;
            std::memcpy(&four, data + at, 4);
            const std::size_t slot = (four * 0x9E3779B1u) >> (32 - hashBits);
            const std::uint32_t seen = lastSeen_[slot];
            lastSeen_[slot] = static_cast<std::uint32_t>(at + 1);
            if (seen > 0 && bestLength < limit) consider(at - (seen - 1));
        }
        if (bestLength >= minMatch) {
            tokens_.push_back(matchFlag | static_cast<std::uint32_t>(bestLength) << 16 | static_cast<std::uint32_t>(bestDistance));
            ++literalLengthCounts[257 + lengthCode[bestLength]];
            ++distanceCounts[distanceCode(bestDistance)];
            at += bestLength;
            continue;
        }
        const std::size_t inRow = at % rowBytes_;
        std::size_t next = at - inRow + (inRow == 0 ? 1 : 1 + ((inRow - 1) / cellBytes_ + 1) * cellBytes_);
        next = std::min({next, at - inRow + rowBytes_, size});
        for (; at < next; ++at) {
            tokens_.push_back(data[at]);
            ++literalLengthCounts[data[at]];
        }
    }
    ++literalLengthCounts[endOfBlock];
    usedTwice(distanceCounts);
    Code<literalLengthSymbols> literalLength;
    Code<distanceSymbols> distance;
    makeCode(literalLengthCounts, maxCodeBits, literalLength);
    makeCode(distanceCounts, maxCodeBits, distance);

    // Both codes' lengths, one after the other, run-length coded: 16 repeats the last length 3
    // to 6 times, 17 writes 3 to 10 zeros, 18 writes 11 to 138.
    std::size_t literalLengthCount = literalLengthSymbols, distanceCount = distanceSymbols;
    while (literalLengthCount > 257 && literalLength.lengths[literalLengthCount - 1] == 0) --literalLengthCount;
    while (distanceCount > 1 && distance.lengths[distanceCount - 1] == 0) --distanceCount;
    std::array<std::uint8_t, literalLengthSymbols + distanceSymbols> lengths{};
    std::copy_n(literalLength.lengths.begin(), literalLengthCount, lengths.begin());
    std::copy_n(distance.lengths.begin(), distanceCount, lengths.begin() + static_cast<std::ptrdiff_t>(literalLengthCount));
    const std::size_t lengthCount = literalLengthCount + distanceCount;
    struct Run {
        std::uint8_t symbol, extra;
    };
    std::array<Run, literalLengthSymbols + distanceSymbols> runs{};
    std::size_t runCount = 0;
    std::array<std::uint32_t, 19> codeLengthCounts{};
    const auto emit = [&](std::uint8_t symbol, std::uint8_t extra) {
        runs[runCount++] = {symbol, extra};
        ++codeLengthCounts[symbol];
    };
    for (std::size_t i = 0; i < lengthCount;) {
        const std::uint8_t value = lengths[i];
        std::size_t run = 1;
        while (i + run < lengthCount && lengths[i + run] == value) ++run;
        i += run;
        if (value == 0) {
            for (; run >= 11; run -= std::min<std::size_t>(run, 138)) emit(18, static_cast<std::uint8_t>(std::min<std::size_t>(run, 138) - 11));
            if (run >= 3) {
                emit(17, static_cast<std::uint8_t>(run - 3));
                run = 0;
            }
        } else {
            emit(value, 0);
            --run;
            for (; run >= 3; run -= std::min<std::size_t>(run, 6)) emit(16, static_cast<std::uint8_t>(std::min<std::size_t>(run, 6) - 3));
        }
        for (; run > 0; --run) emit(value, 0);
    }
    usedTwice(codeLengthCounts);
    Code<19> codeLength;
    makeCode(codeLengthCounts, maxCodeLengthBits, codeLength);
    std::size_t codeLengthCount = codeLengthOrder.size();
    while (codeLengthCount > 4 && codeLength.lengths[codeLengthOrder[codeLengthCount - 1]] == 0) --codeLengthCount;

    out[0] = 0x78; // deflate, a 32 kB window
    out[1] = 0x01; // the fastest kind, no dictionary; the check bits make 0x7801 a multiple of 31
    BitWriter bits(out + 2);
    bits.put(1, 1); // the last block
    bits.put(2, 2); // of dynamic Huffman codes
    bits.put(static_cast<std::uint32_t>(literalLengthCount - 257), 5);
    bits.put(static_cast<std::uint32_t>(distanceCount - 1), 5);
    bits.put(static_cast<std::uint32_t>(codeLengthCount - 4), 4);
    for (std::size_t i = 0; i < codeLengthCount; ++i) bits.put(codeLength.lengths[codeLengthOrder[i]], 3);
    constexpr std::array<std::uint8_t, 19> runExtraBits = [] {
        std::array<std::uint8_t, 19> table{};
        table[16] = 2;
        table[17] = 3;
        table[18] = 7;
        return table;
    }();
    for (std::size_t i = 0; i < runCount; ++i) {
        const Run run = runs[i];
        bits.put(codeLength.bits[run.symbol], codeLength.lengths[run.symbol]);
        if (runExtraBits[run.symbol] > 0) bits.put(run.extra, runExtraBits[run.symbol]);
    }
    // Each match length's code and extra bits as one value, made once for the frame's code.
    struct Bits {
        std::uint32_t value;
        int count;
    };
    std::array<Bits, maxMatch + 1> lengthBits{};
    for (std::size_t length = 3; length <= maxMatch; ++length) {
        const std::size_t symbol = 257 + lengthCode[length];
        const int symbolBits = literalLength.lengths[symbol];
        lengthBits[length] = {literalLength.bits[symbol] | static_cast<std::uint32_t>(length - lengthBase[lengthCode[length]]) << symbolBits,
                              symbolBits + lengthExtra[lengthCode[length]]};
    }
    for (const std::uint32_t token : tokens_) {
        if ((token & matchFlag) == 0) {
            bits.put(literalLength.bits[token], literalLength.lengths[token]);
            continue;
        }
        const Bits length = lengthBits[(token >> 16) & 0x1FF];
        bits.put(length.value, length.count);
        const std::size_t far = token & 0xFFFF;
        const std::uint8_t dc = distanceCode(far);
        bits.put(distance.bits[dc] | static_cast<std::uint32_t>(far - distanceBase[dc]) << distance.lengths[dc],
                 distance.lengths[dc] + distanceExtra[dc]);
    }
    bits.put(literalLength.bits[endOfBlock], literalLength.lengths[endOfBlock]);
    std::uint8_t* end = bits.finish();
    const std::uint32_t adler = libdeflate_adler32(1, data, size);
    for (int i = 0; i < 4; ++i) *end++ = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
    return static_cast<std::size_t>(end - out);
}

} // namespace velq
