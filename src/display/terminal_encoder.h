// What the terminal console writes for each frame: cells in, ANSI/VT bytes out.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "display/cell_converter.h"
#include "display/shown_cells.h"

namespace velq {

class PendingColours;
class SentColours;

// Turns frames of cells into terminal bytes. The terminal has to show the same picture, not
// receive the same bytes: a blank cell's foreground is invisible, and a glyph drawn in its own
// background colour is a solid cell, sent as a blank. The first frame (and any after a resize
// or reset()) is written whole; later ones only where a cell's picture changed, and a frame
// that changes nothing is no bytes at all. The encoder remembers the terminal's colours and
// cursor across frames and sends only the colour that changes and the shortest cursor move
// (or re-sends the unchanged cells in between when that is shorter). A frame is encoded row by
// row, each row in order or in colour passes (one colour pair a pass, placeholders where a later
// pass paints, ECH for long blank runs, relying on back-colour-erase), and again in colour passes
// over the whole frame; the shorter goes out. A non-empty frame is
// inside synchronized-update brackets. The 80x50 picture is centred on a larger terminal and
// clipped on a smaller one.
//
// The encoder assumes every frame it returns reaches the terminal whole; when one does not,
// or something else has drawn on the terminal, call reset().
class TerminalEncoder {
public:
    TerminalEncoder();
    ~TerminalEncoder();
    TerminalEncoder(TerminalEncoder&&) noexcept;
    TerminalEncoder& operator=(TerminalEncoder&&) noexcept;

    void encode(const CellBuffer& cells, int terminalColumns, int terminalRows, std::string& out);
    // Forgets what the terminal shows: the next frame is written whole.
    void reset() { havePrevious_ = false; }

    // The terminal's state as far as the encoder knows it; -1 is unknown. Rows and columns
    // count from 0 on the whole terminal, colours are console colours (0..15).
    struct Pen {
        int foreground = -1;
        int background = -1;
        int row = -1;
        int column = -1;
        bool operator==(const Pen&) const = default;
    };

    // The row forms are chosen by their counted lengths and only the winner is written. For
    // tests: encodes the last frame's rows in each form, and the frame in passes, counted and
    // written, from the encoder's pen and from an unknown one, under a few byte limits; true
    // when every count, pen and outcome agrees with what writing gives.
    bool countsMatchWrittenBytes();
    // For tests: the last frame's cells to send, grouped by colour as the rows with many of them
    // are (a colour at a time), grouped again a cell at a time; true when every row's groups
    // agree.
    bool groupsMatchCellByCell() const;

private:
    struct Geometry {
        int left, top, shownColumns, shownRows, terminalColumns;
    };
    static Geometry geometryOf(int terminalColumns, int terminalRows);
    // A row's passes may start from the end nearer the cursor; the frame's go in frame order.
    enum class Sweep { towardCursor, frameOrder };
    // Returns how many cells are to be sent.
    int markCellsToSend(const CellBuffer& cells, bool whole, int shownColumns, int shownRows);
    void noteNextForegrounds(int row, int shownColumns);
    // The painting routines append to `out` (bytes, or only their count) and move `pen` along.
    // False, leaving the encoding unfinished, once its bytes pass `limit`.
    template <class Out>
    bool encodeRowInOrder(Out& out, Pen& pen, int row, const Geometry& geometry, const CellBuffer& wanted,
                          std::size_t limit);
    // The fewest bytes any encoding of a row takes, the cursor coming from another row.
    int leastRowBytes(int row, int left) const;
    // False, leaving the encoding unfinished, once its bytes reach `limit`: it would not be
    // the shorter.
    template <class Out>
    bool paintInLayers(Out& out, Pen& pen, int firstRow, int endRow, Sweep sweep, const Geometry& geometry,
                       const CellBuffer& wanted, std::size_t limit);
    // Whether the frame goes out row by row, each row's shorter form noted in rowInLayers_.
    bool rowsGoOut(const Geometry& geometry, const CellBuffer& wanted, std::size_t layersLength);

    // The frame in passes, written in full as it nearly always goes out; its capacity is kept.
    std::string frameInLayers_;
    // Which form of each row goes out when the frame goes out row by row.
    std::array<bool, consoleRows> rowInLayers_{};
    // The cells to send this frame in frame order, and where each row's begin among them.
    std::array<std::int16_t, consoleCells + 1> sentCells_{};
    std::array<std::int16_t, consoleRows + 1> sentOfRow_{};
    // Each row's cells to send as bits, column 0 the lowest of the first word.
    std::array<std::array<std::uint64_t, 2>, consoleRows> sentColumns_{};
    // The cells a layered encoding has still to paint, by colour (some 200 kB, on the heap),
    // kept to be cleared rather than rebuilt.
    std::unique_ptr<PendingColours> colours_;
    std::unique_ptr<SentColours> sentColours_; // this frame's cells to send by row and colour
    CellBuffer shown_{}; // the picture each cell shows, in the form visibleCell gives
    std::array<std::int8_t, consoleCells> nextForeground_{}; // filled for the rows encoded in order
    std::array<std::int8_t, consoleRows> nextAfterRow_{};
    Pen pen_;
    bool havePrevious_ = false;
    int columns_ = 0;
    int rows_ = 0;
};

// Appends a non-negative number in decimal, without allocating.
void appendNumber(std::string& out, int value);

// SGR parameters of a console attribute: foreground 30-37/90-97, background 40-47/100-107.
// Console bits are blue 1, green 2, red 4, intensity 8; SGR numbers red 1, green 2, blue 4.
int sgrForeground(unsigned attribute);
int sgrBackground(unsigned attribute);

} // namespace velq
