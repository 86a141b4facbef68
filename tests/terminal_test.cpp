// The terminal output is checked in a real terminal emulator: libvterm is fed our bytes and its
// screen must show exactly the cells we meant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <vterm.h>

#include "display/terminal.h"
#include "process_helpers.h"

namespace velq {
namespace {

// The palette index a terminal uses for a console colour (blue 1, green 2, red 4, intensity 8).
int paletteIndex(unsigned consoleColour)
{
    const unsigned ansi = ((consoleColour & 4) ? 1 : 0) | (consoleColour & 2) | ((consoleColour & 1) ? 4 : 0);
    return static_cast<int>(ansi + ((consoleColour & 8) ? 8 : 0));
}

// The console colour of a palette index; the mapping swaps red and blue, so it is its own inverse.
unsigned consoleColour(int index)
{
    return static_cast<unsigned>(paletteIndex(static_cast<unsigned>(index)));
}

class Emulator {
public:
    Emulator(int width, int height) : columns(width), rows(height), vt(vterm_new(height, width), vterm_free)
    {
        vterm_set_utf8(vt.get(), 1);
        screen = vterm_obtain_screen(vt.get());
        vterm_screen_reset(screen, 1);
    }
    void feed(const std::string& bytes) { vterm_input_write(vt.get(), bytes.data(), bytes.size()); }
    VTermScreenCell cell(int row, int column) const
    {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen, VTermPos{row, column}, &c);
        return c;
    }
    // What the emulator's cell shows, as a cell; an uncoloured background never matches, and an
    // uncoloured foreground only on a cell that shows no glyph.
    bool showsLike(int row, int column, Cell want) const
    {
        const VTermScreenCell got = cell(row, column);
        if (!VTERM_COLOR_IS_INDEXED(&got.bg)) return false;
        const auto character = static_cast<std::uint16_t>(got.chars[0] ? got.chars[0] : ' ');
        unsigned foreground = 0;
        if (VTERM_COLOR_IS_INDEXED(&got.fg)) foreground = consoleColour(got.fg.indexed.idx);
        else if (character != blankGlyph) return false;
        const Cell shown{character, static_cast<std::uint16_t>(consoleColour(got.bg.indexed.idx) << 4 | foreground)};
        return visibleCell(shown) == visibleCell(want);
    }
    // Compares the picture of every visible cell of the 80x50 picture placed at (left, top):
    // glyph and background always, the foreground where a glyph shows it.
    int mismatches(const CellBuffer& cells, int left, int top, const std::string& when) const
    {
        int count = 0;
        for (int row = 0; row < consoleRows && top + row < rows; ++row)
            for (int column = 0; column < consoleColumns && left + column < columns; ++column) {
                const Cell want = cells[row * consoleColumns + column];
                if (showsLike(top + row, left + column, want)) continue;
                const VTermScreenCell got = cell(top + row, left + column);
                if (++count <= 5)
                    ADD_FAILURE() << when << ": cell " << column << "," << row << " shows '"
                                  << static_cast<char>(got.chars[0]) << "' but should show '"
                                  << static_cast<char>(want.character) << "' attribute " << want.attributes;
            }
        return count;
    }
    void expectShows(const CellBuffer& cells, int left, int top, const std::string& when) const
    {
        EXPECT_EQ(mismatches(cells, left, top, when), 0) << when;
    }

    int columns, rows;

private:
    std::unique_ptr<VTerm, void (*)(VTerm*)> vt;
    VTermScreen* screen = nullptr;
};

CellBuffer randomCells(std::mt19937& random)
{
    CellBuffer cells{};
    for (Cell& c : cells) {
        c.character = glyphTable[random() % 16];
        c.attributes = static_cast<std::uint16_t>(random() % 256);
    }
    return cells;
}

TEST(TerminalTest, SgrNumbersSwapRedAndBlue)
{
    struct Case {
        unsigned attribute;
        int foreground, background;
    };
    const Case cases[] = {
        {0x00, 30, 40}, {0x01, 34, 40}, {0x02, 32, 40}, {0x04, 31, 40}, {0x07, 37, 40}, {0x08, 90, 40},
        {0x0C, 91, 40}, {0x0F, 97, 40}, {0x10, 30, 44}, {0x40, 30, 41}, {0x80, 30, 100}, {0xE9, 94, 103},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sgrForeground(c.attribute), c.foreground) << c.attribute;
        EXPECT_EQ(sgrBackground(c.attribute), c.background) << c.attribute;
    }
}

TEST(TerminalTest, FramesShowExactlyTheCellsInAnEmulator)
{
    std::mt19937 random(13);
    Emulator emulator(consoleColumns, consoleRows);
    TerminalEncoder encoder;
    std::string bytes;

    CellBuffer cells = randomCells(random);
    encoder.encode(cells, consoleColumns, consoleRows, bytes);
    const std::size_t firstFrameSize = bytes.size();
    emulator.feed(bytes);
    emulator.expectShows(cells, 0, 0, "first frame");

    for (int frame = 0; frame < 5; ++frame) {
        for (int k = 0; k < 40; ++k) {
            Cell& c = cells[random() % consoleCells];
            c.character = glyphTable[random() % 16];
            c.attributes = static_cast<std::uint16_t>(random() % 256);
        }
        encoder.encode(cells, consoleColumns, consoleRows, bytes);
        emulator.feed(bytes);
        emulator.expectShows(cells, 0, 0, "changed frame");
        EXPECT_LT(bytes.size(), firstFrameSize / 10) << "only changed cells should cost bytes";
    }

    // A frame without changes is nothing at all, not even the update brackets.
    encoder.encode(cells, consoleColumns, consoleRows, bytes);
    EXPECT_EQ(bytes, "");
}

TEST(TerminalTest, ColourSequencesOnlyWhereTheColourChanges)
{
    CellBuffer cells{};
    cells.fill(Cell{'8', 0x1E});
    TerminalEncoder encoder;
    std::string bytes;
    encoder.encode(cells, consoleColumns, consoleRows, bytes);
    std::size_t sgrCount = 0;
    for (std::size_t at = bytes.find('m'); at != std::string::npos; at = bytes.find('m', at + 1)) ++sgrCount;
    EXPECT_EQ(sgrCount, 2u); // the reset before the clear, then one colour for the whole screen
}

TEST(TerminalTest, LargerTerminalsCentreAndSmallerOnesClip)
{
    std::mt19937 random(7);
    const struct {
        int columns, rows, left, top;
    } sizes[] = {{100, 60, 10, 5}, {81, 51, 0, 0}, {60, 40, 0, 0}, {80, 50, 0, 0}};
    for (const auto& size : sizes) {
        Emulator emulator(size.columns, size.rows);
        TerminalEncoder encoder;
        std::string bytes;
        CellBuffer cells = randomCells(random);
        encoder.encode(cells, size.columns, size.rows, bytes);
        emulator.feed(bytes);
        const std::string when = std::to_string(size.columns) + "x" + std::to_string(size.rows);
        emulator.expectShows(cells, size.left, size.top, when);
        cells[0] = Cell{'P', 0x4E};
        cells[consoleCells - 1] = Cell{'d', 0x9A};
        encoder.encode(cells, size.columns, size.rows, bytes);
        emulator.feed(bytes);
        emulator.expectShows(cells, size.left, size.top, when + " second frame");
        // Nothing is written outside the picture, and the margin is black, not the terminal's
        // default background.
        if (size.left > 0) {
            EXPECT_EQ(emulator.cell(size.top, size.left - 1).chars[0], 0u);
        }
        int notBlack = 0;
        for (int row = 0; row < size.rows; ++row)
            for (int column = 0; column < size.columns; ++column) {
                const bool inPicture = row >= size.top && row < size.top + consoleRows && column >= size.left &&
                                       column < size.left + consoleColumns;
                const VTermScreenCell margin = emulator.cell(row, column);
                if (!inPicture && !(VTERM_COLOR_IS_INDEXED(&margin.bg) && margin.bg.indexed.idx == 0)) ++notBlack;
            }
        EXPECT_EQ(notBlack, 0) << when;
    }
}

TEST(TerminalTest, AResizeRedrawsTheWholePicture)
{
    std::mt19937 random(3);
    TerminalEncoder encoder;
    std::string bytes;
    const CellBuffer cells = randomCells(random);
    encoder.encode(cells, 90, 50, bytes);
    Emulator after(100, 60);
    encoder.encode(cells, 100, 60, bytes); // same cells, new size: everything again
    after.feed(bytes);
    after.expectShows(cells, 10, 5, "after resize");
}

// The encoder's choices, each shown by the bytes of one frame after a known one: a black screen
// with one blue cell at row 20, column 12. The emulator must show the new frame too.
TEST(TerminalTest, EncoderSendsOnlyWhatChangesThePicture)
{
    struct Change {
        int row, column;
        Cell cell;
    };
    struct Case {
        const char* what;
        std::vector<Change> changes;
        std::string bytes; // between the update brackets; empty for no output at all
    };
    const Cell yellowP{'P', 0x0E};
    const std::vector<Case> cases = {
        {"a glyph in its background colour shows only the background", {{2, 3, {'8', 0x00}}}, ""},
        {"a blank's foreground does not show", {{2, 3, {' ', 0x0C}}}, ""},
        {"a code that is not printable shows as a blank", {{2, 3, {7, 0x4E}}}, "\x1b[3;4H\x1b[41m "},
        {"a glyph: CUP, then only the foreground", {{10, 5, yellowP}}, "\x1b[11;6H\x1b[93mP"},
        {"a solid glyph is sent as a blank", {{0, 0, {'8', 0x44}}}, "\x1b[H\x1b[41m "},
        {"a bright background", {{0, 0, {' ', 0x90}}}, "\x1b[H\x1b[104m "},
        {"only the background", {{6, 0, yellowP}, {6, 1, {'P', 0x1E}}}, "\x1b[7H\x1b[93mP\x1b[44mP"},
        {"both colours in one sequence", {{6, 0, yellowP}, {6, 1, {'d', 0x12}}}, "\x1b[7H\x1b[93mP\x1b[32;44md"},
        {"a blank changing the background sets the next glyph's foreground with it",
         {{3, 0, {' ', 0x10}}, {3, 1, {'P', 0x1E}}},
         "\x1b[4H\x1b[93;44m P"},
        {"three unchanged cells are re-sent rather than skipped", {{5, 10, yellowP}, {5, 14, yellowP}},
         "\x1b[6;11H\x1b[93mP   P"},
        {"five unchanged cells are skipped with CUF", {{5, 10, yellowP}, {5, 16, yellowP}},
         "\x1b[6;11H\x1b[93mP\x1b[5CP"},
        {"cells that would need other colours are skipped", {{20, 10, yellowP}, {20, 13, yellowP}},
         "\x1b[21;11H\x1b[93mP\x1b[2CP"},
        {"after the last column, the next row is CR LF", {{7, 79, yellowP}, {8, 0, yellowP}},
         "\x1b[8;80H\x1b[93mP\r\nP"},
        {"CR LF and CUF when shorter than CUP", {{10, 40, yellowP}, {11, 1, yellowP}},
         "\x1b[11;41H\x1b[93mP\r\n\x1b[CP"},
        {"the cell below the cursor is one IND away", {{10, 40, yellowP}, {11, 41, yellowP}},
         "\x1b[11;41H\x1b[93mP\x1b" "DP"},
        {"a few columns back on the next row: backspaces, then IND", {{10, 40, yellowP}, {11, 38, yellowP}},
         "\x1b[11;41H\x1b[93mP\b\b\b\x1b" "DP"},
        {"two rows down in the same column: CUD", {{10, 40, yellowP}, {12, 41, yellowP}},
         "\x1b[11;41H\x1b[93mP\x1b[2BP"},
        {"after the last column the cursor's column is unknown: the move starts with CHA",
         {{10, 79, yellowP}, {11, 40, yellowP}},
         "\x1b[11;80H\x1b[93mP\x1b[41G\x1b" "DP"},
        {"one row up from where the first frame left the cursor (row 49, column 0): RI", {{48, 0, yellowP}}, "\x1bM\x1b[93mP"},
        {"scattered cells of two colours are painted in one pass over the frame per colour",
         {{2, 0, yellowP}, {2, 40, {'d', 0x12}}, {3, 0, yellowP}, {3, 40, {'d', 0x12}}, {4, 0, yellowP},
          {4, 40, {'d', 0x12}}},
         "\x1b[93m\x1b[3HP\r\nP\r\nP\x1b[32;44m\x1b[3;41Hd\b\x1b" "Dd\b\x1b" "Dd"},
        {"a run of equal glyphs is printed, not repeated by REP (the Linux console lacks it)", [&] {
             std::vector<Change> run;
             for (int column = 0; column < 8; ++column) run.push_back({4, column, yellowP});
             return run;
         }(),
         "\x1b[5H\x1b[93mPPPPPPPP"},
        {"a run of six blanks is erased in place with the background", [] {
             std::vector<Change> run;
             for (int column = 0; column < 6; ++column) run.push_back({4, column, {' ', 0x10}});
             return run;
         }(),
         "\x1b[44m\x1b[5H\x1b[6X"},
        {"a dithered row is painted in two passes, the second walking back with backspaces",
         [] {
             std::vector<Change> dither;
             for (int column = 0; column < 6; ++column)
                 dither.push_back({4, column, {' ', static_cast<std::uint16_t>(column % 2 ? 0x40 : 0x10)}});
             return dither;
         }(),
         "\x1b[44m\x1b[5H     \x1b[41m \b\b\b \b\b\b "},
        {"a row's pass starts at the end nearer the cursor, and paints its cells on the way there",
         [&] {
             std::vector<Change> row{{4, 0, yellowP}, {4, 7, {' ', 0x40}}, {4, 8, yellowP}, {4, 9, {' ', 0x40}},
                                     {4, 10, yellowP}};
             for (int column = 1; column < 7; ++column) row.push_back({4, column, {'d', 0x12}});
             return row;
         }(),
         "\x1b[32;44m\x1b[5;2Hdddddd\x1b[93;40m P P\rP\x1b[41m\x1b[8G \x1b[C "},
    };
    CellBuffer before{};
    before.fill(Cell{' ', 0x00});
    before[20 * consoleColumns + 12] = Cell{' ', 0x10};
    for (const Case& c : cases) {
        Emulator emulator(consoleColumns, consoleRows);
        TerminalEncoder encoder;
        std::string bytes;
        encoder.encode(before, consoleColumns, consoleRows, bytes);
        emulator.feed(bytes);
        CellBuffer after = before;
        for (const Change& change : c.changes) after[change.row * consoleColumns + change.column] = change.cell;
        encoder.encode(after, consoleColumns, consoleRows, bytes);
        EXPECT_EQ(bytes, c.bytes.empty() ? "" : "\x1b[?2026h" + c.bytes + "\x1b[?2026l") << c.what;
        emulator.feed(bytes);
        emulator.expectShows(after, 0, 0, c.what);
    }
}

TEST(TerminalTest, AResetOrAResizeRedrawsEverything)
{
    std::mt19937 random(5);
    const CellBuffer cells = randomCells(random);
    TerminalEncoder encoder;
    std::string bytes;
    encoder.encode(cells, consoleColumns, consoleRows, bytes);
    const std::string whole = bytes;
    EXPECT_EQ(whole.rfind("\x1b[?2026h\x1b[0;40m\x1b[2J", 0), 0u) << "a whole frame starts from a cleared screen";
    encoder.reset();
    encoder.encode(cells, consoleColumns, consoleRows, bytes);
    EXPECT_EQ(bytes, whole) << "after reset()";
    encoder.encode(cells, consoleColumns + 1, consoleRows, bytes);
    EXPECT_EQ(bytes.rfind("\x1b[?2026h\x1b[0;40m\x1b[2J", 0), 0u) << "after a resize";
    encoder.encode(cells, consoleColumns + 1, consoleRows, bytes);
    EXPECT_EQ(bytes, "");
}

// Every frame of the default show (captured at 25 frames a second to keep the test short), sent
// one after the other as the live show sends them.
TEST(TerminalTest, EveryFrameOfTheShowLooksRightInAnEmulator)
{
    TempDir scratch("velq-terminal-");
    const std::string command = "cd '" + scratch.path().string() + "' && ln -s '" VELQ_BINARY_DIR
                                "/data2' data2 && '" VELQ_BINARY_DIR "/velq13' --capture show --fps 25 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string captured = readFile(scratch.file("show/cells.bin"));
    const std::size_t frameBytes = consoleCells * 2;
    const std::size_t frames = captured.size() / frameBytes;
    ASSERT_GT(frames, 3000u) << "the whole show, not part of it";

    Emulator emulator(consoleColumns, consoleRows);
    TerminalEncoder encoder;
    std::string bytes;
    CellBuffer cells{};
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (int i = 0; i < consoleCells; ++i) {
            cells[i].character = static_cast<std::uint8_t>(captured[frame * frameBytes + 2 * i]);
            cells[i].attributes = static_cast<std::uint8_t>(captured[frame * frameBytes + 2 * i + 1]);
        }
        encoder.encode(cells, consoleColumns, consoleRows, bytes);
        emulator.feed(bytes);
        ASSERT_EQ(emulator.mismatches(cells, 0, 0, "frame " + std::to_string(frame)), 0) << "frame " << frame;
    }
}

} // namespace
} // namespace velq
