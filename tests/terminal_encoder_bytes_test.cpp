// The encoder's exact bytes over long show-like sequences of frames, held against checksums
// recorded from the plain encoder that the faster one replaced. The terminal must receive the
// same bytes as before, byte for byte (recorded casts stay identical), not only the same
// picture; the emulator tests check the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "display/shown_cells.h"
#include "display/terminal_encoder.h"

namespace velq {
namespace {

// Frames that look like the show's: a dithered backdrop of a few colours that drifts, solid
// and glyph sprites that move over it, text, sparkles, blank runs; now and then a cut to a new
// backdrop or a still frame. Codes the terminal cannot print and glyphs in their own background
// colour turn up too, as the converter's cells never have them but the encoder must take them.
class ShowLikeFrames {
public:
    explicit ShowLikeFrames(unsigned seed) : random_(seed) { cut(); }

    const CellBuffer& next()
    {
        const unsigned kind = random_() % 20;
        if (kind == 0) cut();
        else if (kind == 1) return cells_; // a still frame
        else {
            drift();
            for (Sprite& sprite : sprites_) moveAndDraw(sprite);
            sparkle(static_cast<int>(random_() % 40));
            if (random_() % 2 == 0) writeText();
        }
        return cells_;
    }

private:
    struct Sprite {
        int row, column, height, width, rowStep, columnStep;
        Cell look;
    };

    unsigned below(unsigned bound) { return random_() % bound; }
    Cell anyCell()
    {
        const unsigned code = below(10) == 0 ? below(256) : glyphTable[below(16)];
        return Cell{static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(below(256))};
    }

    void cut()
    {
        for (int k = 0; k < 3; ++k) palette_[k] = static_cast<std::uint16_t>(below(256));
        phase_ = static_cast<int>(below(8));
        for (int i = 0; i < consoleCells; ++i) cells_[i] = backdrop(i / consoleColumns, i % consoleColumns);
        sprites_.clear();
        for (unsigned k = 0, count = 1 + below(5); k < count; ++k)
            sprites_.push_back({static_cast<int>(below(consoleRows)), static_cast<int>(below(consoleColumns)),
                                1 + static_cast<int>(below(12)), 1 + static_cast<int>(below(30)),
                                static_cast<int>(below(3)) - 1, static_cast<int>(below(5)) - 2, anyCell()});
    }

    // Bands of three colours, dithered where two meet; the glyph grows with the distance.
    Cell backdrop(int row, int column) const
    {
        const int band = (row + column / 4 + phase_) % 24;
        const std::uint16_t colours = palette_[band / 8];
        const bool dithered = band % 8 == 7 && (row + column) % 2 == 0;
        const std::uint16_t attributes = dithered ? palette_[(band / 8 + 1) % 3] : colours;
        return Cell{glyphTable[static_cast<std::size_t>((band * 3 + row) % 16)], attributes};
    }

    // The backdrop moves in some rows only, so most rows stay as they were.
    void drift()
    {
        if (below(3) != 0) return;
        ++phase_;
        const int first = static_cast<int>(below(consoleRows)), count = static_cast<int>(below(20));
        for (int row = first; row < std::min(consoleRows, first + count); ++row)
            for (int column = 0; column < consoleColumns; ++column)
                cells_[row * consoleColumns + column] = backdrop(row, column);
    }

    void moveAndDraw(Sprite& sprite)
    {
        sprite.row = (sprite.row + sprite.rowStep + consoleRows) % consoleRows;
        sprite.column = (sprite.column + sprite.columnStep + consoleColumns) % consoleColumns;
        for (int row = sprite.row; row < std::min(consoleRows, sprite.row + sprite.height); ++row)
            for (int column = sprite.column; column < std::min(consoleColumns, sprite.column + sprite.width); ++column)
                cells_[row * consoleColumns + column] = sprite.look;
    }

    void sparkle(int count)
    {
        for (int k = 0; k < count; ++k) cells_[below(consoleCells)] = anyCell();
    }

    // Words and spaces, spaces in a colour of their own now and then, running on over the ends
    // of rows: a blank that changes the background may set the next glyph's foreground, which
    // may be on the next row.
    void writeText()
    {
        const int at = static_cast<int>(below(consoleCells - 200));
        const auto attributes = static_cast<std::uint16_t>(below(256));
        const auto spaces = below(2) ? attributes : static_cast<std::uint16_t>(below(256));
        for (int k = 0; k < 1 + static_cast<int>(below(200)); ++k)
            cells_[at + k] = below(5) == 0 ? Cell{blankGlyph, spaces}
                                           : Cell{static_cast<std::uint16_t>('A' + below(26)), attributes};
    }

    std::mt19937 random_; // its numbers are fixed by the standard; no distribution is used
    CellBuffer cells_{};
    std::array<std::uint16_t, 3> palette_{};
    int phase_ = 0;
    std::vector<Sprite> sprites_;
};

// FNV-1a over every frame's bytes, each frame's length mixed in, so that bytes moved from one
// frame to the next also count.
class Checksum {
public:
    void add(const std::string& bytes)
    {
        mix(bytes.size());
        for (const char c : bytes) mix(static_cast<unsigned char>(c));
        total_ += bytes.size();
    }
    std::uint64_t value() const { return hash_; }
    std::size_t total() const { return total_; }

private:
    void mix(std::uint64_t value)
    {
        hash_ ^= value;
        hash_ *= 0x100000001b3u;
    }
    std::uint64_t hash_ = 0xcbf29ce484222325u;
    std::size_t total_ = 0;
};

TEST(TerminalEncoderBytes, SameBytesAsThePlainEncoderOverShowLikeSequences)
{
    struct Size {
        int columns, rows;
    };
    struct Case {
        const char* what;
        unsigned seed;
        Size size;
        int frames;
        std::size_t bytes;
        std::uint64_t checksum;
    };
    // Recorded from the plain encoder; a sequence may reset or resize now and then, back and
    // forth between its size and the next one's.
    const Case cases[] = {
        {"80x50", 1, {80, 50}, 600, 698426, 0xb5c8259e6486b0bbu},
        {"80x50 again", 2, {80, 50}, 600, 664051, 0x6ad206cc949ad53eu},
        {"larger, centred", 3, {100, 60}, 300, 314541, 0x513ecfa78ddc4538u},
        {"one more column and row", 4, {81, 51}, 300, 329268, 0xb53dbb6528ac3c83u},
        {"much larger", 5, {203, 101}, 200, 220652, 0x61da15df7dde2a3u},
        {"one column short", 6, {79, 50}, 300, 320570, 0x72f5a45027bda7d0u},
        {"one row short", 7, {80, 49}, 300, 251122, 0x4eb882e3eed97595u},
        {"smaller", 8, {60, 40}, 300, 128471, 0x4cf87b06ffaa71f5u},
        {"much smaller", 9, {17, 5}, 300, 7449, 0x1085a8e7846c8d59u},
        {"a single cell", 10, {1, 1}, 100, 243, 0x6483294b46542d7du},
        {"no cells", 11, {0, 0}, 20, 0, 0xee85fafd354b0935u},
    };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const Case& test = cases[c];
        const Size other = cases[(c + 1) % std::size(cases)].size;
        ShowLikeFrames frames(test.seed);
        std::mt19937 steps(test.seed + 1000);
        TerminalEncoder encoder;
        Checksum checksum;
        std::string bytes;
        Size size = test.size;
        for (int f = 0; f < test.frames; ++f) {
            const unsigned step = steps() % 64;
            if (step == 0) encoder.reset();
            if (step == 1) size = size.columns == test.size.columns && size.rows == test.size.rows ? other : test.size;
            encoder.encode(frames.next(), size.columns, size.rows, bytes);
            checksum.add(bytes);
        }
        EXPECT_EQ(checksum.total(), test.bytes) << test.what;
        EXPECT_EQ(checksum.value(), test.checksum) << test.what << ": 0x" << std::hex << checksum.value();
    }
}

// The row forms are decided on counted lengths and only the winner is written: for every form of
// every frame, the count must be the length of the bytes the same calls write, the pen where
// they leave it, at terminal sizes that centre, fit and clip the picture.
TEST(TerminalEncoderBytes, CountedFormsAsLongAsWrittenOnes)
{
    struct Case {
        unsigned seed;
        int columns, rows;
    };
    // The last one centres the picture where the cursor's coordinates take five digits.
    const Case cases[] = {{21, 80, 50}, {22, 100, 60}, {23, 79, 49}, {24, 17, 5}, {25, 20100, 20100}};
    for (const Case& test : cases) {
        ShowLikeFrames frames(test.seed);
        TerminalEncoder encoder;
        std::string bytes;
        for (int f = 0; f < 150; ++f) {
            encoder.encode(frames.next(), test.columns, test.rows, bytes);
            ASSERT_TRUE(encoder.countsMatchWrittenBytes()) << test.columns << "x" << test.rows << ", frame " << f;
        }
    }
}

// Rows with many cells to send are grouped by colour a colour at a time, in lanes: the same
// groups in the same order as cell by cell, for whole frames and changed ones, centred, fitting
// and clipped, and for cells of any code and attribute bits.
TEST(TerminalEncoderBytes, ColourGroupsFoundInLanesAsCellByCell)
{
    struct Case {
        unsigned seed;
        int columns, rows;
    };
    const Case cases[] = {{31, 80, 50}, {32, 100, 60}, {33, 79, 49}, {34, 17, 5}};
    for (const Case& test : cases) {
        ShowLikeFrames frames(test.seed);
        TerminalEncoder encoder;
        std::string bytes;
        for (int f = 0; f < 120; ++f) {
            if (f % 8 == 0) encoder.reset();
            encoder.encode(frames.next(), test.columns, test.rows, bytes);
            ASSERT_TRUE(encoder.groupsMatchCellByCell()) << test.columns << "x" << test.rows << ", frame " << f;
        }
    }
    std::mt19937 random(35);
    TerminalEncoder encoder;
    std::string bytes;
    for (int f = 0; f < 20; ++f) {
        CellBuffer cells;
        for (Cell& cell : cells) {
            const auto bits = static_cast<std::uint32_t>(random());
            const auto code = static_cast<std::uint16_t>(bits % 4 == 0 ? blankGlyph : bits >> 16);
            cell = Cell{code, static_cast<std::uint16_t>(bits >> 2)};
        }
        encoder.reset();
        encoder.encode(cells, consoleColumns, consoleRows, bytes);
        ASSERT_TRUE(encoder.groupsMatchCellByCell()) << "frame " << f;
    }
}

// The lanes that find the changed cells four at a time against the plain visibleCell: every
// code up to past the printable ones with every attribute, over pictures that show the same or
// something else, in every count of cells (the lanes leave the last few to the plain form).
TEST(TerminalEncoderBytes, VisibleCellsFoundInLanesAsOneByOne)
{
    std::vector<Cell> cells;
    for (std::uint16_t code = 0; code < 0x110; ++code)
        for (std::uint16_t attributes = 0; attributes < 256; ++attributes) cells.push_back(Cell{code, attributes});
    cells.push_back(Cell{0xFF20, 0x12}); // high bits that must not pass for a blank
    cells.push_back(Cell{0x41, 0xFF12}); // attribute bits beyond the low byte
    std::mt19937 random(17);
    std::size_t count = 1;
    for (std::size_t at = 0; at < cells.size(); at += count, count = count % 64 + 1) {
        const std::size_t n = std::min(count, cells.size() - at);
        std::vector<Cell> shown(n);
        for (std::size_t k = 0; k < n; ++k)
            shown[k] = random() % 2 ? visibleCell(cells[at + k]) : Cell{static_cast<std::uint16_t>(random() % 128),
                                                                        static_cast<std::uint16_t>(random() % 256)};
        std::uint64_t expected = 0;
        for (std::size_t k = 0; k < n; ++k)
            expected |= static_cast<std::uint64_t>(!(visibleCell(cells[at + k]) == shown[k])) << k;
        const std::uint64_t changed = takeVisibleCells(std::span(cells).subspan(at, n), shown);
        ASSERT_EQ(changed, expected) << "cells from " << at;
        for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(shown[k], visibleCell(cells[at + k])) << "cell " << at + k;
    }
}

} // namespace
} // namespace velq
