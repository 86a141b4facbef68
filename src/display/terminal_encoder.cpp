#include "display/terminal_encoder.h"

#include "display/shown_cells.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velq {

namespace {

using Pen = TerminalEncoder::Pen;

constexpr std::array<int, 8> sgrColourOfConsoleBits = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr char beginUpdate[] = "\x1b[?2026h";
constexpr char endUpdate[] = "\x1b[?2026l";
// Cleared in black, the picture's own frame: a larger terminal's margin is not left in its
// default background (white in a stock xterm).
constexpr char clearScreen[] = "\x1b[0;40m\x1b[2J";

// The shortest run of blanks worth erasing with ECH (4 or 5 bytes, and the cursor stays).
constexpr int minimumErase = 6;

// The fewest bytes that bring the cursor, within a row, to a group of cells to send starting at
// terminal column `column`, with `before` and `after` unsent cells between it and its neighbour
// groups (farGap for none), the first time it comes to the group. Single bytes are CR (to the
// first column), a re-sent cell (one forward) and a backspace (one back). A cursor at rest on
// the row stands after a printed cell, or at the start of a run it erased, outside the group:
// at least `before` columns to its left, or `after` + 1 to the right of its last cell. So from
// the left, re-sending `before` cells; from the right, `after` + 1 backspaces; from the first
// column (CR), re-sending one cell, for a group at the second column. A move sequence of 3 bytes
// goes one column (CUF, CUB) or to the first (CHA): one column away is a gap of one, a cell to
// re-send; every other move is 4 bytes or more.
constexpr int farGap = consoleColumns;
constexpr int groupArrival(int column, int before, int after)
{
    if (column == 0) return 1;
    return std::min({4, before, after + 1, column == 1 ? 2 : 4});
}

// From another row the cursor may come cheaper than within the row, but never below 2 bytes
// (IND or RI keeping the column; CR LF and the like land in the first column, an LF alone only
// from there): the row's first arrival may save all of its group's cost above that.
constexpr int firstArrivalSaving(int longest) { return std::max(longest - 2, 0); }

// A sum of costs and its largest term.
struct Tally {
    int sum = 0, longest = 0;
    void add(int cost)
    {
        sum += cost;
        longest = std::max(longest, cost);
    }
};

// The most a row's first arrival of the cursor may cost beyond a move within the row: nothing,
// where the pen is on the row already, instead of the two bytes a group may take.
constexpr int maximumArrival = 2;

constexpr int foregroundOf(Cell visible) { return visible.attributes & 0x0F; }
constexpr int backgroundOf(Cell visible) { return (visible.attributes >> 4) & 0x0F; }

// Numbers of up to four digits nearly always; any other takes the long way.
constexpr int digitCount(int value)
{
    return value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : value < 10000 ? 4 : 4 + digitCount(value / 10000);
}
static_assert(digitCount(0) == 1 && digitCount(9999) == 4 && digitCount(10000) == 5 && digitCount(2147483647) == 10);

// Where an encoding goes: a std::string, or a ByteCount that takes the same calls and keeps
// only their length. The row candidates only need their lengths to lose; the same code counts
// and writes, so a count is the length of the bytes by construction, but for the colour and
// cursor sequences, counted by the lengths their choice was made on
// (countsMatchWrittenBytes holds them to the bytes).
class ByteCount {
public:
    void push_back(char) { ++size_; }
    void append(std::size_t count, char) { size_ += count; }
    void append(const char*, std::size_t count) { size_ += count; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
};

// The glyphs of `count` cells, a byte each.
void appendGlyphs(std::string& out, const Cell* cells, int count)
{
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<char>(cells[k].character);
}
void appendGlyphs(ByteCount& out, const Cell*, int count) { out.append(static_cast<std::size_t>(count), ' '); }

template <class Out>
void appendDecimal(Out& out, int value)
{
    // Written from the end, then appended at once: the encoder calls this for every sequence.
    std::array<char, 12> digits;
    int n = static_cast<int>(digits.size());
    do {
        digits[--n] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    out.append(digits.data() + n, digits.size() - static_cast<std::size_t>(n));
}

// The encoder's hot appends are single bytes: push_back stays inline where appending a string
// literal is a call.
template <class Out>
void appendCsiStart(Out& out)
{
    out.push_back('\x1b');
    out.push_back('[');
}

// The numbers of colours and moves have one to three digits nearly always.
template <class Out>
void appendSmallNumber(Out& out, int value)
{
    if (value >= 1000) return appendDecimal(out, value);
    if (value >= 100) out.push_back(static_cast<char>('0' + value / 100));
    if (value >= 10) out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

// The colours a cell needs set before it is printed; -1 leaves one as it is.
struct ColourChange {
    int foreground = -1;
    int background = -1;
};

// A blank leaves the foreground free: when the background changes anyway, the foreground of
// the next glyph rides along in the same sequence (3 bytes) instead of costing its own (5).
ColourChange colourChange(const Pen& pen, Cell visible, int nextForeground)
{
    ColourChange change;
    if (pen.background != backgroundOf(visible)) change.background = backgroundOf(visible);
    if (visible.character != blankGlyph) {
        if (pen.foreground != foregroundOf(visible)) change.foreground = foregroundOf(visible);
    } else if (change.background >= 0 && nextForeground >= 0 && nextForeground != pen.foreground) {
        change.foreground = nextForeground;
    }
    return change;
}

// Bytes of the SGR sequence for a change: ESC [ 3x ; 4x m, the parts that change. Looked up
// rather than added up: the encodings weigh it for nearly every cell and colour.
constexpr int sgrLength(ColourChange change)
{
    // By foreground set, background set and bright background, as bits: ESC [ and m, 3x or
    // 9x, 4x or 10x, and the semicolon between.
    constexpr std::array<int, 8> lengths{0, 5, 5, 8, 0, 5, 6, 9};
    const bool foreground = change.foreground >= 0, background = change.background >= 0;
    return lengths[static_cast<std::size_t>(foreground | background << 1 | (change.background >= 8) << 2)];
}
static_assert(sgrLength({}) == 0 && sgrLength({1, -1}) == 5 && sgrLength({-1, 9}) == 6 && sgrLength({7, 2}) == 8 &&
              sgrLength({0, 15}) == 9);

template <class Out>
void appendSgr(Out& out, ColourChange change, Pen& pen)
{
    if (change.foreground < 0 && change.background < 0) return;
    appendCsiStart(out);
    if (change.foreground >= 0) {
        appendSmallNumber(out, sgrForeground(static_cast<unsigned>(change.foreground)));
        pen.foreground = change.foreground;
        if (change.background >= 0) out.push_back(';');
    }
    if (change.background >= 0) {
        appendSmallNumber(out, sgrBackground(static_cast<unsigned>(change.background) << 4));
        pen.background = change.background;
    }
    out.push_back('m');
}

void appendSgr(ByteCount& out, ColourChange change, Pen& pen)
{
    out.append(static_cast<std::size_t>(sgrLength(change)), ' ');
    if (change.foreground >= 0) pen.foreground = change.foreground;
    if (change.background >= 0) pen.background = change.background;
}

// Whether a cell prints in the pen's colours as they stand: a blank needs only the background.
constexpr bool fits(Cell visible, const Pen& pen)
{
    return backgroundOf(visible) == pen.background &&
           (visible.character == blankGlyph || foregroundOf(visible) == pen.foreground);
}

// A layered encoding's buckets of cells: glyphs by foreground * 16 + background, then blanks
// by background.
constexpr int blankBucketBase = 256;
constexpr int colourBuckets = blankBucketBase + 16;
constexpr int bucketOf(Cell visible)
{
    return visible.character == blankGlyph ? blankBucketBase + backgroundOf(visible)
                                           : foregroundOf(visible) * 16 + backgroundOf(visible);
}

// The bits set in a word. std::popcount is a library call where the target lacks POPCNT, as
// plain x86-64 does.
constexpr int countBits(std::uint64_t word)
{
    word -= (word >> 1) & 0x5555555555555555u;
    word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((word * 0x0101010101010101u) >> 56);
}
static_assert(countBits(0) == 0 && countBits(0x8000000000000001u) == 2 && countBits(~std::uint64_t{0}) == 64);

// The bucket of each cell of a row, to find the columns of one bucket sixteen at a time.
struct RowBuckets {
    static_assert(consoleColumns % 16 == 0);
    alignas(16) std::array<std::uint16_t, consoleColumns> of;
};

void findRowBuckets(const Cell* cells, RowBuckets& buckets)
{
#if defined(__SSE2__)
    // Four cells a register, a 32-bit lane each: the glyph in the low half, the attributes in
    // the high half; two registers pack into eight 16-bit buckets.
    const __m128i glyphBits = _mm_set1_epi32(0xFFFF), nibble = _mm_set1_epi32(0x0F);
    const __m128i blank = _mm_set1_epi32(blankGlyph), blankBase = _mm_set1_epi32(blankBucketBase);
    const auto lanes = [&](const Cell* four) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(four));
        const __m128i attributes = _mm_srli_epi32(v, 16);
        const __m128i foreground = _mm_and_si128(attributes, nibble);
        const __m128i background = _mm_and_si128(_mm_srli_epi32(attributes, 4), nibble);
        const __m128i glyph = _mm_or_si128(_mm_slli_epi32(foreground, 4), background);
        const __m128i isBlank = _mm_cmpeq_epi32(_mm_and_si128(v, glyphBits), blank);
        return _mm_or_si128(_mm_and_si128(isBlank, _mm_or_si128(blankBase, background)), _mm_andnot_si128(isBlank, glyph));
    };
    for (int column = 0; column < consoleColumns; column += 8)
        _mm_store_si128(reinterpret_cast<__m128i*>(&buckets.of[static_cast<std::size_t>(column)]),
                        _mm_packs_epi32(lanes(cells + column), lanes(cells + column + 4)));
#else
    for (int column = 0; column < consoleColumns; ++column)
        buckets.of[static_cast<std::size_t>(column)] = static_cast<std::uint16_t>(bucketOf(cells[column]));
#endif
}

// The columns of one row as a set of bits, column 0 the lowest: the 80 columns in two words.
class ColumnSet {
public:
    static_assert(consoleColumns <= 128);
    ColumnSet() = default;
    constexpr explicit ColumnSet(const std::array<std::uint64_t, 2>& words) : words_(words) {}
    // The columns start to start + count - 1.
    static ColumnSet run(int start, int count)
    {
        ColumnSet run;
        run.words_[0] = bitsFrom(start) & ~bitsFrom(start + count);
        run.words_[1] = bitsFrom(start - 64) & ~bitsFrom(start + count - 64);
        return run;
    }
    void insert(int column) { words_[column >> 6] |= std::uint64_t{1} << (column & 63); }
    constexpr bool contains(int column) const { return (words_[column >> 6] >> (column & 63) & 1) != 0; }
    void add(const ColumnSet& other)
    {
        words_[0] |= other.words_[0];
        words_[1] |= other.words_[1];
    }
    void remove(const ColumnSet& other)
    {
        words_[0] &= ~other.words_[0];
        words_[1] &= ~other.words_[1];
    }
    ColumnSet operator&(const ColumnSet& other) const
    {
        ColumnSet both;
        both.words_ = {words_[0] & other.words_[0], words_[1] & other.words_[1]};
        return both;
    }
    bool empty() const { return (words_[0] | words_[1]) == 0; }
    constexpr int size() const { return countBits(words_[0]) + countBits(words_[1]); }
    bool operator==(const ColumnSet&) const = default;
    // The lowest and the highest column of a set that is not empty.
    int first() const { return words_[0] != 0 ? std::countr_zero(words_[0]) : 64 + std::countr_zero(words_[1]); }
    int last() const { return words_[1] != 0 ? 127 - std::countl_zero(words_[1]) : 63 - std::countl_zero(words_[0]); }
    // The last column of the run of neighbours in the set that starts at `column`, one of them.
    int runEndFrom(int column) const
    {
        if (column >= 64) return column - 1 + std::countr_one(words_[1] >> (column - 64));
        const int inLow = std::countr_one(words_[0] >> column);
        return column - 1 + inLow + (column + inLow == 64 ? std::countr_one(words_[1]) : 0);
    }
    // The columns that begin a run of neighbours in the set, and those that end one.
    ColumnSet runStarts() const { return runHeads(1); }
    ColumnSet runEnds() const
    {
        ColumnSet ends;
        ends.words_ = {words_[0] & ~(words_[0] >> 1 | words_[1] << 63), words_[1] & ~(words_[1] >> 1)};
        return ends;
    }
    // The columns among the first `count` (1 to 63) of their run of neighbours in the set: past
    // them, the `count` columns before a column are all in the set.
    constexpr ColumnSet runHeads(int count) const
    {
        std::array<std::uint64_t, 2> past{~std::uint64_t{0}, ~std::uint64_t{0}};
        for (int k = 1; k <= count; ++k) {
            past[0] &= words_[0] << k;
            past[1] &= words_[1] << k | words_[0] >> (64 - k);
        }
        return ColumnSet({words_[0] & ~past[0], words_[1] & ~past[1]});
    }
    // Removes the lowest column of a set that is not empty, and returns it.
    int takeFirst()
    {
        const int column = first();
        std::uint64_t& word = words_[words_[0] != 0 ? 0 : 1];
        word &= word - 1;
        return column;
    }
    // The first column of the run of neighbours in the set that ends at `column`, one of them.
    int runStartTo(int column) const
    {
        if (column < 64) return column + 1 - std::countl_one(words_[0] << (63 - column));
        const int inHigh = std::countl_one(words_[1] << (127 - column));
        return column + 1 - inHigh - (column + 1 - inHigh == 64 ? std::countl_one(words_[0]) : 0);
    }

private:
    // The bits of a word from bit `first` up: all of them below 0, none from 64.
    static std::uint64_t bitsFrom(int first)
    {
        return first <= 0 ? ~std::uint64_t{0} : first >= 64 ? 0 : ~std::uint64_t{0} << first;
    }
    std::array<std::uint64_t, 2> words_{};
};

// A row's blanks cost the length of each run up to four bytes: the heads of the runs count it.
static_assert([] {
    std::uint64_t state = 1;
    for (int pattern = 0; pattern < 300; ++pattern) {
        std::array<std::uint64_t, 2> words{};
        for (std::uint64_t& word : words) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            // Short runs and long ones, across the two words too.
            word = pattern % 2 != 0 ? state & state << (pattern % 5) : state | state << 1 | state << 3;
            if (pattern == 0) word = ~std::uint64_t{0};
        }
        const ColumnSet set(words);
        int expected = 0;
        for (int column = 0, run = 0; column <= 128; ++column) {
            if (column < 128 && set.contains(column)) {
                ++run;
                continue;
            }
            expected += std::min(run, 4);
            run = 0;
        }
        if (set.runHeads(4).size() != expected) return false;
    }
    return true;
}());

// The columns of a row whose cells are of `bucket`.
ColumnSet columnsOfBucket(const RowBuckets& buckets, int bucket)
{
    std::array<std::uint64_t, 2> words{};
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi16(static_cast<short>(bucket));
    for (int column = 0; column < consoleColumns; column += 16) {
        const auto* const at = reinterpret_cast<const __m128i*>(&buckets.of[static_cast<std::size_t>(column)]);
        const __m128i same = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_load_si128(at), key), _mm_cmpeq_epi16(_mm_load_si128(at + 1), key));
        words[static_cast<std::size_t>(column >> 6)] |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(same))} << (column & 63);
    }
#else
    for (int column = 0; column < consoleColumns; ++column)
        words[static_cast<std::size_t>(column >> 6)] |= std::uint64_t{buckets.of[static_cast<std::size_t>(column)] == bucket} << (column & 63);
#endif
    return ColumnSet(words);
}

} // namespace

// The cells a frame sends, each row's grouped by colour bucket: a bucket and its columns, the
// buckets of a row in the order its cells first show them. Made once a frame, for the bounds and
// the paintings of every row.
class SentColours {
public:
    void clear() { count_ = 0; }
    // Groups a row's sent cells, given by their places in the frame and as the row's columns,
    // after the rows before it.
    void addRow(int row, std::span<const std::int16_t> cells, const ColumnSet& columns, const CellBuffer& wanted)
    {
        if (cells.size() < denseRow) return addRowCellByCell(row, cells, wanted);
        // A row holds few colours: each is found across the whole row at once. One cell at a
        // time, every cell would update its group's columns and count in memory, each update
        // waiting on the one before.
        firstOfRow_[row] = static_cast<std::int16_t>(count_);
        RowBuckets buckets;
        findRowBuckets(&wanted[static_cast<std::size_t>(row) * consoleColumns], buckets);
        for (ColumnSet left = columns; !left.empty();) {
            const int bucket = buckets.of[static_cast<std::size_t>(left.first())];
            const ColumnSet group = columnsOfBucket(buckets, bucket) & left;
            left.remove(group);
            buckets_[count_] = static_cast<std::int16_t>(bucket);
            columns_[count_] = group;
            cells_[count_] = static_cast<std::int16_t>(group.size());
            ++count_;
        }
        endOfRow_[row] = static_cast<std::int16_t>(count_);
    }
    // The same, a cell at a time: for rows of few cells to send.
    void addRowCellByCell(int row, std::span<const std::int16_t> cells, const CellBuffer& wanted)
    {
        firstOfRow_[row] = static_cast<std::int16_t>(count_);
        for (const std::int16_t i : cells) {
            const int bucket = bucketOf(wanted[i]);
            int& entry = entryOf_[bucket];
            if (entry < 0) {
                entry = count_++;
                buckets_[entry] = static_cast<std::int16_t>(bucket);
                columns_[entry] = {};
                cells_[entry] = 0;
            }
            columns_[entry].insert(i - row * consoleColumns);
            ++cells_[entry];
        }
        endOfRow_[row] = static_cast<std::int16_t>(count_);
        for (int entry = firstOfRow_[row]; entry < count_; ++entry) entryOf_[buckets_[entry]] = -1;
    }
    // A row's groups are the entries from first(row) to end(row) - 1.
    int first(int row) const { return firstOfRow_[row]; }
    int end(int row) const { return endOfRow_[row]; }
    int bucket(int entry) const { return buckets_[entry]; }
    const ColumnSet& columns(int entry) const { return columns_[entry]; }
    int cells(int entry) const { return cells_[entry]; }
    // Whether a row holds the same groups in both, in the same order.
    bool sameRow(const SentColours& other, int row) const
    {
        if (end(row) - first(row) != other.end(row) - other.first(row)) return false;
        for (int entry = first(row), theirs = other.first(row); entry < end(row); ++entry, ++theirs)
            if (buckets_[entry] != other.buckets_[theirs] || columns_[entry] != other.columns_[theirs] ||
                cells_[entry] != other.cells_[theirs])
                return false;
        return true;
    }

private:
    // From this many cells to send a row's groups are found by colour, not cell by cell.
    static constexpr std::size_t denseRow = 16;
    std::array<int, colourBuckets> entryOf_ = [] {
        std::array<int, colourBuckets> none;
        none.fill(-1);
        return none;
    }();
    std::array<std::int16_t, consoleCells> buckets_{};
    std::array<ColumnSet, consoleCells> columns_{};
    std::array<std::int16_t, consoleCells> cells_{};
    std::array<std::int16_t, consoleRows> firstOfRow_{}, endOfRow_{};
    int count_ = 0;
};

// The cells a layered encoding has still to paint, by colour bucket as columns of each row, and
// the choice of the next pass's colours among those present.
class PendingColours {
public:
    // Back to no cells, touching only the buckets that held some.
    void clear()
    {
        for (int k = 0; k < usedCount_; ++k) {
            const int bucket = used_[k];
            for (std::uint64_t rows = rowsOf_[bucket]; rows != 0; rows &= rows - 1)
                columns_[bucket][std::countr_zero(rows)] = {};
            rowsOf_[bucket] = 0;
            counts_[bucket] = 0;
        }
        usedCount_ = keyCount_ = 0;
        blankBackgrounds_ = 0;
    }
    // A row's cells of a bucket, each row's once. The glyph colours keep the order they are
    // first added in, which breaks ties.
    void add(int bucket, int row, const ColumnSet& columns, int cells)
    {
        if (counts_[bucket] == 0) {
            used_[usedCount_++] = static_cast<std::int16_t>(bucket);
            if (bucket < blankBucketBase) keys_[keyCount_++] = static_cast<std::uint8_t>(bucket);
            else blankBackgrounds_ |= 1u << (bucket - blankBucketBase);
        }
        counts_[bucket] += cells;
        rowsOf_[bucket] |= std::uint64_t{1} << row;
        columns_[bucket][row] = columns;
    }
    // Moves the cells of a bucket (none for -1) into a pass's columns, marking their rows in
    // `passRows`; returns how many there were.
    int take(int bucket, std::array<ColumnSet, consoleRows>& pass, std::uint64_t& passRows)
    {
        if (bucket < 0 || counts_[bucket] == 0) return 0;
        for (std::uint64_t rows = rowsOf_[bucket]; rows != 0; rows &= rows - 1) {
            const int row = std::countr_zero(rows);
            pass[row].add(columns_[bucket][row]);
            columns_[bucket][row] = {};
        }
        passRows |= rowsOf_[bucket];
        rowsOf_[bucket] = 0;
        if (bucket >= blankBucketBase) blankBackgrounds_ &= ~(1u << (bucket - blankBucketBase));
        return std::exchange(counts_[bucket], 0);
    }
    // The colours that paint the most pending cells (a blank takes any foreground, so blanks of
    // a background count for every glyph colour on it); a pass that needs no colour sequence
    // wins a close count.
    ColourChange next(const Pen& pen)
    {
        const int* const blanks = &counts_[blankBucketBase];
        // The colours a pass sets: a blank pass (foreground -1) leaves the foreground as it is.
        const auto changeTo = [&pen](int foreground, int background) {
            ColourChange change;
            if (background != pen.background) change.background = background;
            if (foreground >= 0 && foreground != pen.foreground) change.foreground = foreground;
            return change;
        };
        int best = std::numeric_limits<int>::min(), bestForeground = -1, bestBackground = -1;
        const auto consider = [&](int foreground, int background, int count) {
            const int score = count * 6 - sgrLength(changeTo(foreground, background));
            if (score > best) {
                best = score;
                bestForeground = foreground;
                bestBackground = background;
            }
        };
        // Keys whose cells are all painted drop out on the way; the others keep their order,
        // which breaks ties.
        int kept = 0;
        for (int k = 0; k < keyCount_; ++k) {
            const std::uint8_t key = keys_[k];
            if (counts_[key] == 0) continue;
            keys_[kept++] = key;
            consider(key / 16, key % 16, counts_[key] + blanks[key % 16]);
        }
        keyCount_ = kept;
        for (unsigned left = blankBackgrounds_; left != 0; left &= left - 1) {
            const int background = std::countr_zero(left);
            if (counts_[std::max(pen.foreground, 0) * 16 + background] == 0) consider(-1, background, blanks[background]);
        }
        return changeTo(bestForeground, bestBackground);
    }

private:
    std::array<int, colourBuckets> counts_{};
    std::array<std::uint64_t, colourBuckets> rowsOf_{}; // the rows holding a bucket's cells, as bits
    std::array<std::array<ColumnSet, consoleRows>, colourBuckets> columns_{};
    std::array<std::int16_t, colourBuckets> used_{}; // the buckets that hold cells
    int usedCount_ = 0;
    std::array<std::uint8_t, 256> keys_{}; // the glyph colours that have been pending, as met
    int keyCount_ = 0;
    unsigned blankBackgrounds_ = 0; // the backgrounds of pending blanks, as bits
};

namespace {

// The ways to put the cursor somewhere: CUP, or a vertical and a horizontal part, each the
// shortest of its kind. Vertical: CUD, CUU, IND and RI (two bytes a row), VPA, CR and LFs (which
// leave the column at 0), or LFs alone from column 0. A lone LF elsewhere is never used: with
// the tty's output processing it may also return the carriage. Horizontal: CUF, CUB, backspaces,
// CHA, CR, or CR and CUF. The horizontal part goes first, so that after the last column (the
// cursor's column unknown, a wrap perhaps pending) only CR or CHA can start the move; after CR
// and LFs it goes last, from column 0.
struct Move {
    enum Vertical { stay, down, up, index, reverseIndex, toRow, newLine, lineFeed, absolute };
    enum Horizontal { none, forward, back, backspace, toColumn, carriage, carriageForward };
    Vertical vertical = stay;
    Horizontal horizontal = none;
    int length = 0;
    bool moves() const { return vertical != stay || horizontal != none; }
};

// Bytes of a relative move, CUF, CUB, CUD or CUU (ESC [ n and the final byte), the count left
// out when it is 1.
constexpr int relativeLength(int count) { return count == 1 ? 3 : 3 + digitCount(count); }
// Bytes of an absolute move along one axis, CHA or VPA, to a 0-based position: ESC [ n and the
// final byte with n 1-based, left out when it is 1.
constexpr int absoluteLength(int position) { return position > 0 ? 3 + digitCount(position + 1) : 3; }

struct HorizontalMove {
    Move::Horizontal kind = Move::none;
    int length = 0;
};

// From column `from` (-1 unknown) to `to` on the same row.
constexpr HorizontalMove planHorizontal(int from, int to)
{
    if (from == to) return {};
    HorizontalMove best{Move::toColumn, absoluteLength(to)};
    const auto consider = [&best](Move::Horizontal kind, int length) {
        if (length < best.length) best = {kind, length};
    };
    if (to == 0) consider(Move::carriage, 1);
    else consider(Move::carriageForward, 1 + relativeLength(to));
    if (from >= 0 && to > from) consider(Move::forward, relativeLength(to - from));
    if (from >= 0 && to < from) {
        consider(Move::backspace, from - to);
        consider(Move::back, relativeLength(from - to));
    }
    return best;
}

Move planMove(const Pen& pen, int row, int column)
{
    if (pen.row == row && pen.column == column) return {};
    // CUP leaves out a row or column of 1: ESC [ H, ESC [ r H, ESC [ ; c H.
    Move best{Move::absolute, Move::none, 3 + (row > 0 ? digitCount(row + 1) : 0) + (column > 0 ? 1 + digitCount(column + 1) : 0)};
    if (pen.row < 0) return best;
    // Every vertical part but CR and LFs keeps the column, so they share one horizontal part;
    // the first of the shortest wins, in the order below.
    const HorizontalMove fromHere = planHorizontal(pen.column, column);
    const auto consider = [&best](Move::Vertical vertical, int length, HorizontalMove horizontal) {
        if (length + horizontal.length < best.length) best = {vertical, horizontal.kind, length + horizontal.length};
    };
    const int rows = row - pen.row;
    if (rows == 0) {
        consider(Move::stay, 0, fromHere);
        return best;
    }
    if (rows > 0) {
        consider(Move::down, relativeLength(rows), fromHere);
        consider(Move::index, 2 * rows, fromHere);
        const HorizontalMove fromStart = planHorizontal(0, column);
        consider(Move::newLine, 1 + rows, fromStart);
        if (pen.column == 0) consider(Move::lineFeed, rows, fromStart);
    } else {
        consider(Move::up, relativeLength(-rows), fromHere);
        consider(Move::reverseIndex, -2 * rows, fromHere);
    }
    consider(Move::toRow, absoluteLength(row), fromHere);
    return best;
}

template <class Out>
void appendCsi(Out& out, int parameter, char final)
{
    appendCsiStart(out);
    if (parameter != 1) appendSmallNumber(out, parameter);
    out.push_back(final);
}

template <class Out>
void appendHorizontal(Out& out, Move::Horizontal kind, int from, int to)
{
    switch (kind) {
    case Move::none:
        return;
    case Move::forward:
        return appendCsi(out, to - from, 'C');
    case Move::back:
        return appendCsi(out, from - to, 'D');
    case Move::backspace:
        out.append(static_cast<std::size_t>(from - to), '\b');
        return;
    case Move::toColumn:
        return appendCsi(out, to + 1, 'G');
    case Move::carriage:
        out.push_back('\r');
        return;
    case Move::carriageForward:
        out.push_back('\r');
        return appendCsi(out, to, 'C');
    }
}

template <class Out>
void appendMove(Out& out, Move move, Pen& pen, int row, int column)
{
    const int rows = row - pen.row;
    switch (move.vertical) {
    case Move::absolute:
        appendCsiStart(out);
        if (row > 0) appendSmallNumber(out, row + 1);
        if (column > 0) {
            out.push_back(';');
            appendSmallNumber(out, column + 1);
        }
        out.push_back('H');
        break;
    case Move::newLine:
        out.push_back('\r');
        [[fallthrough]];
    case Move::lineFeed:
        out.append(static_cast<std::size_t>(rows), '\n');
        appendHorizontal(out, move.horizontal, 0, column);
        break;
    default:
        appendHorizontal(out, move.horizontal, pen.column, column);
        switch (move.vertical) {
        case Move::down:
            appendCsi(out, rows, 'B');
            break;
        case Move::up:
            appendCsi(out, -rows, 'A');
            break;
        case Move::index:
            for (int i = 0; i < rows; ++i) out.append("\x1b" "D", 2);
            break;
        case Move::reverseIndex:
            for (int i = 0; i < -rows; ++i) out.append("\x1bM", 2);
            break;
        case Move::toRow:
            appendCsi(out, row + 1, 'd');
            break;
        default:
            break;
        }
    }
    pen.row = row;
    pen.column = column;
}

void appendMove(ByteCount& out, Move move, Pen& pen, int row, int column)
{
    out.append(static_cast<std::size_t>(move.length), ' ');
    pen.row = row;
    pen.column = column;
}

// The cursor after `count` cells printed within the row. After the last column its column is
// unknown: it stays at the margin, with or without a wrap pending.
void advanceColumn(Pen& pen, int count, int terminalColumns)
{
    pen.column = pen.column + count < terminalColumns ? pen.column + count : -1;
}

// Prints one cell at the cursor.
template <class Out>
void printCell(Out& out, Cell visible, int nextForeground, Pen& pen, int terminalColumns)
{
    appendSgr(out, colourChange(pen, visible, nextForeground), pen);
    out.push_back(static_cast<char>(visible.character));
    advanceColumn(pen, 1, terminalColumns);
}

// Prints `count` copies of one cell from the cursor on, within the row. Each copy is printed:
// REP (CSI n b) would save a few bytes a frame, but the Linux console and older terminals do
// not know it and would show the run as one cell.
template <class Out>
void printRun(Out& out, Cell visible, int nextForeground, int count, Pen& pen, int terminalColumns)
{
    printCell(out, visible, nextForeground, pen, terminalColumns);
    // The pen fits the copies: no colour to set. A run ends at the last column at the latest.
    out.append(static_cast<std::size_t>(count - 1), static_cast<char>(visible.character));
    advanceColumn(pen, count - 1, terminalColumns);
}

} // namespace

void appendNumber(std::string& out, int value) { appendDecimal(out, value); }

int sgrForeground(unsigned attribute)
{
    const unsigned c = attribute & 0x0F;
    return ((c & 8) ? 90 : 30) + sgrColourOfConsoleBits[c & 7];
}

int sgrBackground(unsigned attribute)
{
    const unsigned c = (attribute >> 4) & 0x0F;
    return ((c & 8) ? 100 : 40) + sgrColourOfConsoleBits[c & 7];
}

// The 80x50 picture centred on a larger terminal, clipped on a smaller one.
TerminalEncoder::Geometry TerminalEncoder::geometryOf(int terminalColumns, int terminalRows)
{
    return {std::max(0, (terminalColumns - consoleColumns) / 2), std::max(0, (terminalRows - consoleRows) / 2),
            std::clamp(terminalColumns, 0, consoleColumns), std::clamp(terminalRows, 0, consoleRows), terminalColumns};
}

TerminalEncoder::TerminalEncoder()
    : colours_(std::make_unique<PendingColours>()), sentColours_(std::make_unique<SentColours>())
{
}
TerminalEncoder::~TerminalEncoder() = default;
TerminalEncoder::TerminalEncoder(TerminalEncoder&&) noexcept = default;
TerminalEncoder& TerminalEncoder::operator=(TerminalEncoder&&) noexcept = default;

void TerminalEncoder::encode(const CellBuffer& cells, int terminalColumns, int terminalRows, std::string& out)
{
    out.clear();
    const bool whole = !havePrevious_ || terminalColumns != columns_ || terminalRows != rows_;
    columns_ = terminalColumns;
    rows_ = terminalRows;
    havePrevious_ = true;

    const Geometry geometry = geometryOf(terminalColumns, terminalRows);
    const int shownRows = geometry.shownRows;
    const int sendCount = markCellsToSend(cells, whole, geometry.shownColumns, shownRows);
    if (sendCount == 0) return;
    const CellBuffer& wanted = shown_;

    out += beginUpdate;
    if (whole) {
        out += clearScreen;
        pen_ = Pen{};
        pen_.background = 0;
    }
    // The frame twice: in passes over the whole frame, and row by row; the shorter goes out,
    // the passes only when strictly shorter. Both leave every sent cell showing what it should,
    // so only the pen differs. The passes nearly always go out, so they are written at once;
    // the rows are only counted, and written only when they go out.
    constexpr std::size_t noLimit = std::numeric_limits<std::size_t>::max();
    frameInLayers_.clear();
    Pen layersPen = pen_;
    paintInLayers(frameInLayers_, layersPen, 0, shownRows, Sweep::frameOrder, geometry, wanted, noLimit);
    if (rowsGoOut(geometry, wanted, frameInLayers_.size())) {
        for (int row = 0; row < shownRows; ++row) {
            if (sentOfRow_[row] == sentOfRow_[row + 1]) continue;
            if (rowInLayers_[row]) paintInLayers(out, pen_, row, row + 1, Sweep::towardCursor, geometry, wanted, noLimit);
            else encodeRowInOrder(out, pen_, row, geometry, wanted, noLimit);
        }
    } else {
        out += frameInLayers_;
        pen_ = layersPen;
    }
    out += endUpdate;
}

// Counts the frame row by row, each row in order and in layers from where the rows before left
// the pen, the shorter going on; stops once the rows cannot come out no longer than the
// passes' `layersLength`.
bool TerminalEncoder::rowsGoOut(const Geometry& geometry, const CellBuffer& wanted, std::size_t layersLength)
{
    const int shownRows = geometry.shownRows;
    // The fewest bytes the rows from each row on can take, with the cursor coming from another
    // row; a row the pen is on already may save its first arrival.
    std::array<int, consoleRows + 1> leastFrom{};
    for (int row = shownRows - 1; row >= 0; --row)
        leastFrom[row] = leastFrom[row + 1] + leastRowBytes(row, geometry.left);
    Pen pen = pen_;
    std::size_t length = 0;
    for (int row = 0; row < shownRows; ++row) {
        if (sentOfRow_[row] == sentOfRow_[row + 1]) continue;
        const int least = leastFrom[row] - (pen.row == geometry.top + row ? maximumArrival : 0);
        const auto soFar = static_cast<std::ptrdiff_t>(length);
        if (soFar + least > static_cast<std::ptrdiff_t>(layersLength)) return false;
        // The most this row may take for the rows to come out no longer than the passes: each
        // of its encodings stops once past it. The rows after start on another row.
        const auto rowLimit = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(layersLength) - soFar - leastFrom[row + 1]);
        // Layers first, as they are mostly the shorter: the order then stops once past them,
        // and wins a tie. A form given up is longer than its limit.
        ByteCount inOrder, inLayers;
        Pen inOrderPen = pen, inLayersPen = pen;
        const bool layered = paintInLayers(inLayers, inLayersPen, row, row + 1, Sweep::towardCursor, geometry, wanted,
                                           rowLimit + 1);
        noteNextForegrounds(row, geometry.shownColumns);
        const bool ordered = encodeRowInOrder(inOrder, inOrderPen, row, geometry, wanted,
                                              layered ? std::min(inLayers.size(), rowLimit) : rowLimit);
        if (!ordered && !layered) return false;
        rowInLayers_[row] = layered && (!ordered || inLayers.size() < inOrder.size());
        const std::size_t rowLength = rowInLayers_[row] ? inLayers.size() : inOrder.size();
        if (rowLength > rowLimit) return false;
        length += rowLength;
        pen = rowInLayers_[row] ? inLayersPen : inOrderPen;
    }
    return length <= layersLength;
}

// The fewest bytes any encoding of a row takes, in order or in layers, with the cursor coming
// from another row. Every glyph sent is printed, a byte; a run of blanks of one background is
// printed or erased (ECH, 4 bytes at least). The cursor arrives at each group of neighbouring
// cells to send, by groupArrival; from another row, by a byte at the first column, IND or RI
// (two) keeping the column, or a longer move: the first arrival may cost down to two bytes.
// And each colour pair of a glyph, and each background of blanks that no glyph has, must be
// the pen's when its cells are painted: each but one (the pen may hold it) is reached by an SGR
// from another of them at least as long as the shortest direct one.
int TerminalEncoder::leastRowBytes(int row, int left) const
{
    int least = 0;
    std::array<std::uint64_t, 4> pairs{}; // glyph colour pairs, by foreground * 16 + background
    std::array<int, 16> pairsOfForeground{}, pairsOnBackground{};
    unsigned blankBackgrounds = 0, glyphBackgrounds = 0;
    const SentColours& sent = *sentColours_;
    for (int entry = sent.first(row); entry < sent.end(row); ++entry) {
        const int bucket = sent.bucket(entry);
        if (bucket >= blankBucketBase) {
            blankBackgrounds |= 1u << (bucket - blankBucketBase);
            // A run's bytes are its length up to 4: each blank among the first four of its run.
            least += sent.columns(entry).runHeads(4).size();
        } else {
            pairs[static_cast<std::size_t>(bucket / 64)] |= std::uint64_t{1} << (bucket % 64);
            ++pairsOfForeground[static_cast<std::size_t>(bucket / 16)];
            ++pairsOnBackground[static_cast<std::size_t>(bucket % 16)];
            glyphBackgrounds |= 1u << (bucket % 16);
            least += sent.cells(entry);
        }
    }
    // The groups of neighbouring cells, each arrival known once the gap after it is.
    Tally arrivals;
    int groupColumn = -1, groupGapBefore = farGap, previousEnd = -1;
    const ColumnSet groups(sentColumns_[row]);
    for (ColumnSet starts = groups.runStarts(), ends = groups.runEnds(); !starts.empty();) {
        const int start = starts.takeFirst();
        const int gap = previousEnd >= 0 ? start - previousEnd - 1 : farGap;
        if (groupColumn >= 0) arrivals.add(groupArrival(groupColumn, groupGapBefore, gap));
        groupColumn = left + start;
        groupGapBefore = gap;
        previousEnd = ends.takeFirst();
    }
    if (groupColumn >= 0) arrivals.add(groupArrival(groupColumn, groupGapBefore, farGap));
    least += arrivals.sum - firstArrivalSaving(arrivals.longest);
    // The shortest SGR to each pen state from another: the foreground alone (5 bytes) from a
    // pair on the same background; the background alone (5, or 6 when bright) from a pair of
    // the same foreground or from blanks, whose foreground is free; else both (8 or 9).
    const unsigned blanksOnly = blankBackgrounds & ~glyphBackgrounds;
    int states = 0, sum = 0, longest = 0;
    const auto count = [&](int length) {
        ++states;
        sum += length;
        longest = std::max(longest, length);
    };
    for (std::size_t w = 0; w < pairs.size(); ++w)
        for (std::uint64_t word = pairs[w]; word != 0; word &= word - 1) {
            const int pair = static_cast<int>(w) * 64 + std::countr_zero(word);
            const int foreground = pair / 16, background = pair % 16, bright = background >= 8 ? 1 : 0;
            if (pairsOnBackground[static_cast<std::size_t>(background)] > 1) count(5);
            else if (pairsOfForeground[static_cast<std::size_t>(foreground)] > 1 || blanksOnly != 0) count(5 + bright);
            else count(8 + bright);
        }
    for (int background = 0; background < 16; ++background)
        if (blanksOnly >> background & 1) count(background >= 8 ? 6 : 5);
    if (states > 1) least += sum - longest;
    return least;
}

// The visible form of each shown cell goes into shown_ at once: the encodings read only the
// wanted picture, and whichever goes out, every sent cell shows it afterwards.
int TerminalEncoder::markCellsToSend(const CellBuffer& cells, bool whole, int shownColumns, int shownRows)
{
    if (!sentColours_) sentColours_ = std::make_unique<SentColours>(); // moved from
    sentColours_->clear();
    int sendCount = 0;
    for (int row = 0; row < shownRows; ++row) {
        sentOfRow_[row] = static_cast<std::int16_t>(sendCount);
        const int first = row * consoleColumns;
        sentColumns_[row] = {};
        // In pieces of at most 64 cells, a bit each: the changed ones are found without
        // looking at the others.
        for (int piece = first; piece < first + shownColumns; piece += 64) {
            const auto count = static_cast<std::size_t>(std::min(64, first + shownColumns - piece));
            std::uint64_t changed = takeVisibleCells(std::span(cells).subspan(static_cast<std::size_t>(piece), count),
                                                     std::span(shown_).subspan(static_cast<std::size_t>(piece), count));
            if (whole) changed = ~std::uint64_t{0} >> (64 - count);
            sentColumns_[row][static_cast<std::size_t>((piece - first) / 64)] = changed;
            for (; changed != 0; changed &= changed - 1) {
                const int i = piece + std::countr_zero(changed);
                sentCells_[sendCount++] = static_cast<std::int16_t>(i);
            }
        }
        const auto rowCells = std::span(sentCells_).subspan(static_cast<std::size_t>(sentOfRow_[row]),
                                                            static_cast<std::size_t>(sendCount - sentOfRow_[row]));
        sentColours_->addRow(row, rowCells, ColumnSet(sentColumns_[row]), shown_);
    }
    sentOfRow_[shownRows] = static_cast<std::int16_t>(sendCount);
    // The foreground of the first glyph sent after each row, for the rows in order.
    int next = -1;
    for (int row = shownRows - 1; row >= 0; --row) {
        nextAfterRow_[row] = static_cast<std::int8_t>(next);
        for (int k = sentOfRow_[row]; k < sentOfRow_[row + 1]; ++k)
            if (shown_[sentCells_[k]].character != blankGlyph) {
                next = foregroundOf(shown_[sentCells_[k]]);
                break;
            }
    }
    return sendCount;
}

// For each cell of a row, the foreground of the next glyph to be sent after it (-1 for none),
// which a blank may set for free.
void TerminalEncoder::noteNextForegrounds(int row, int shownColumns)
{
    // Back to front, a cell at a time and without a branch: between the glyphs of a dithered
    // row there are a cell or two, too few to fill a stretch at once.
    const ColumnSet sent(sentColumns_[row]);
    const int first = row * consoleColumns;
    int next = nextAfterRow_[row];
    for (int column = shownColumns - 1; column >= 0; --column) {
        nextForeground_[first + column] = static_cast<std::int8_t>(next);
        const Cell cell = shown_[first + column];
        next = sent.contains(column) && cell.character != blankGlyph ? foregroundOf(cell) : next;
    }
}

// The encodings read only the wanted cells: a cell not waiting to be painted shows its wanted
// picture already, as it was sent earlier in the encoding or was not to be sent because it
// showed it. So no encoding changes the encoder's state, and the one that goes out is taken.
template <class Out>
bool TerminalEncoder::encodeRowInOrder(Out& out, Pen& pen, int row, const Geometry& geometry,
                                       const CellBuffer& wanted, std::size_t limit)
{
    const int end = sentOfRow_[row + 1];
    for (int k = sentOfRow_[row]; k < end;) {
        const int i = sentCells_[k], column = i - row * consoleColumns;
        const int terminalRow = geometry.top + row, terminalColumn = geometry.left + column;
        const Move move = planMove(pen, terminalRow, terminalColumn);
        const int gap = terminalColumn - pen.column;
        bool resend = false;
        if (move.moves() && pen.row == terminalRow && pen.column >= 0 && gap > 0 &&
            gap <= std::min(move.length, column)) {
            // Re-sending the unchanged cells in between may be shorter than the move.
            Pen after = pen;
            int length = 0;
            for (int j = i - gap; j < i; ++j) {
                const ColourChange change = colourChange(after, wanted[j], nextForeground_[j]);
                length += sgrLength(change) + 1;
                if (change.foreground >= 0) after.foreground = change.foreground;
                if (change.background >= 0) after.background = change.background;
            }
            length += sgrLength(colourChange(after, wanted[i], nextForeground_[i]));
            resend = length <= move.length + sgrLength(colourChange(pen, wanted[i], nextForeground_[i]));
        }
        if (resend) {
            for (int j = i - gap; j < i; ++j) printCell(out, wanted[j], nextForeground_[j], pen, geometry.terminalColumns);
        } else {
            appendMove(out, move, pen, terminalRow, terminalColumn);
        }
        // The sent neighbours that show the same go with it.
        int same = 1;
        while (k + same < end && sentCells_[k + same] == i + same && wanted[i + same] == wanted[i]) ++same;
        printRun(out, wanted[i], nextForeground_[i], same, pen, geometry.terminalColumns);
        if (out.size() > limit) return false;
        k += same;
    }
    return true;
}

// Paints the sent cells of rows firstRow to endRow - 1 in passes, one colour pair each: the
// pass's cells in runs, and where the cursor crosses a cell that a later pass paints, any glyph
// as a placeholder (one byte, cheaper than a move); later passes walk back with backspaces, one
// byte a column. Dithered rows, where the background changes every other cell in order, cost a
// fraction of their order's bytes; over the whole frame, where the changed cells are scattered
// and their colours few, a colour is set once a frame instead of once a row.
template <class Out>
bool TerminalEncoder::paintInLayers(Out& out, Pen& pen, int firstRow, int endRow, Sweep sweep,
                                    const Geometry& geometry, const CellBuffer& wanted, std::size_t limit)
{
    if (!colours_) colours_ = std::make_unique<PendingColours>(); // moved from
    PendingColours& colours = *colours_;
    colours.clear();
    const SentColours& sent = *sentColours_;
    for (int row = firstRow; row < endRow; ++row)
        for (int entry = sent.first(row); entry < sent.end(row); ++entry) colours.add(sent.bucket(entry), row, sent.columns(entry), sent.cells(entry));
    int remaining = sentOfRow_[endRow] - sentOfRow_[firstRow];
    // What each row has still to paint, and the columns of the pass under way: a pass paints
    // the pending cells that fit its pen, which are those of its two buckets.
    std::array<ColumnSet, consoleRows> pending, pass;
    for (int row = firstRow; row < endRow; ++row) pending[row] = ColumnSet(sentColumns_[row]);
    // Cursor to a column of the row by the shortest move or, forwards, by re-sending the cells
    // in between: a pending one as a placeholder, or for good where it fits the pen.
    const auto moveTo = [&](int row, int column) {
        const int terminalRow = geometry.top + row, terminalColumn = geometry.left + column;
        const Move planned = planMove(pen, terminalRow, terminalColumn);
        if (!planned.moves()) return;
        const int gap = terminalColumn - pen.column;
        const Cell* const cells = &wanted[row * consoleColumns];
        bool resend = pen.row == terminalRow && pen.column >= 0 && gap > 0 && gap <= planned.length;
        for (int j = column - gap; resend && j < column; ++j) resend = pending[row].contains(j) || fits(cells[j], pen);
        if (!resend) return appendMove(out, planned, pen, terminalRow, terminalColumn);
        appendGlyphs(out, cells + column - gap, gap);
        const ColumnSet painted = ColumnSet::run(column - gap, gap) & pass[row];
        pending[row].remove(painted);
        pass[row].remove(painted);
        pen.column = terminalColumn;
    };
    // A run of the pass's cells, neighbours on one row: blanks enough are erased in place (ECH
    // paints the pen's background and leaves the cursor), others printed.
    const auto paintRun = [&](int row, int start, int count) {
        const Cell* const cells = &wanted[row * consoleColumns];
        bool erase = count >= minimumErase;
        for (int column = start; erase && column < start + count; ++column) erase = cells[column].character == blankGlyph;
        moveTo(row, start);
        if (erase) {
            appendCsiStart(out);
            appendSmallNumber(out, count);
            out.push_back('X');
        } else {
            // The run's cells fit the pen: no colour to set.
            appendGlyphs(out, cells + start, count);
            advanceColumn(pen, count, geometry.terminalColumns);
        }
        const ColumnSet painted = ColumnSet::run(start, count);
        pending[row].remove(painted);
        pass[row].remove(painted);
    };
    while (remaining > 0) {
        appendSgr(out, colours.next(pen), pen);
        // The pass's cells: the glyphs of the pen's colours and the blanks of its background.
        const int glyphBucket = pen.foreground >= 0 ? pen.foreground * 16 + pen.background : -1;
        const int blankBucket = blankBucketBase + pen.background;
        std::uint64_t passRows = 0;
        remaining -= colours.take(glyphBucket, pass, passRows) + colours.take(blankBucket, pass, passRows);
        // Over a row, from whichever end of the pass's cells is nearer the cursor; over rows,
        // in frame order. The pass's colours hold and its cells only ever stop pending, so a
        // cell the sweep has passed cannot join a later run: runs grow ahead only.
        const int at = pen.column - geometry.left;
        const ColumnSet& firstRowPass = pass[firstRow];
        if (sweep == Sweep::towardCursor && pen.row == geometry.top + firstRow && pen.column >= 0 &&
            at - firstRowPass.first() > firstRowPass.last() - at) {
            while (!firstRowPass.empty()) {
                const int end = firstRowPass.last();
                const int start = firstRowPass.runStartTo(end);
                paintRun(firstRow, start, end - start + 1);
            }
        } else {
            for (; passRows != 0; passRows &= passRows - 1) {
                const int row = std::countr_zero(passRows);
                while (!pass[row].empty()) {
                    const int start = pass[row].first();
                    paintRun(row, start, pass[row].runEndFrom(start) - start + 1);
                }
            }
        }
        if (remaining > 0 && out.size() >= limit) return false;
    }
    return true;
}

bool TerminalEncoder::groupsMatchCellByCell() const
{
    if (!havePrevious_) return true;
    const auto plain = std::make_unique<SentColours>();
    bool match = true;
    for (int row = 0; row < geometryOf(columns_, rows_).shownRows; ++row) {
        plain->addRowCellByCell(row,
                                std::span(sentCells_).subspan(static_cast<std::size_t>(sentOfRow_[row]),
                                                              static_cast<std::size_t>(sentOfRow_[row + 1] - sentOfRow_[row])),
                                shown_);
        match = match && sentColours_->sameRow(*plain, row);
    }
    return match;
}

bool TerminalEncoder::countsMatchWrittenBytes()
{
    if (!havePrevious_) return true;
    const Geometry geometry = geometryOf(columns_, rows_);
    bool match = true;
    const auto check = [&](const auto& form) {
        for (const Pen& from : {pen_, Pen{}}) {
            std::string whole;
            Pen wholePen = from;
            form(whole, wholePen, std::numeric_limits<std::size_t>::max());
            for (const std::size_t limit : {std::numeric_limits<std::size_t>::max(), whole.size(),
                                            whole.size() - 1, whole.size() / 2, std::size_t{0}}) {
                std::string bytes;
                ByteCount count;
                Pen written = from, counted = from;
                const bool wroteAll = form(bytes, written, limit), countedAll = form(count, counted, limit);
                match = match && wroteAll == countedAll && bytes.size() == count.size() && written == counted;
            }
        }
    };
    for (int row = 0; row < geometry.shownRows; ++row) {
        if (sentOfRow_[row] == sentOfRow_[row + 1]) continue;
        noteNextForegrounds(row, geometry.shownColumns);
        check([&](auto& out, Pen& pen, std::size_t limit) {
            return encodeRowInOrder(out, pen, row, geometry, shown_, limit);
        });
        check([&](auto& out, Pen& pen, std::size_t limit) {
            return paintInLayers(out, pen, row, row + 1, Sweep::towardCursor, geometry, shown_, limit);
        });
    }
    check([&](auto& out, Pen& pen, std::size_t limit) {
        return paintInLayers(out, pen, 0, geometry.shownRows, Sweep::frameOrder, geometry, shown_, limit);
    });
    return match;
}

} // namespace velq
