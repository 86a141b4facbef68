#include "display/terminal_encoder.h"

#include <algorithm>
#include <array>

namespace velq {

namespace {

using Pen = TerminalEncoder::Pen;

constexpr std::array<int, 8> sgrColourOfConsoleBits = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr char beginUpdate[] = "\x1b[?2026h";
constexpr char endUpdate[] = "\x1b[?2026l";
// Default colours before the clear, so a larger terminal's margin is the terminal's own.
constexpr char clearScreen[] = "\x1b[m\x1b[2J";

constexpr int foregroundOf(Cell visible) { return visible.attributes & 0x0F; }
constexpr int backgroundOf(Cell visible) { return (visible.attributes >> 4) & 0x0F; }

constexpr int digitCount(int value) { return value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : 4; }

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

// Bytes of the SGR sequence for a change: ESC [ 3x ; 4x m, the parts that change.
constexpr int sgrLength(ColourChange change)
{
    const bool foreground = change.foreground >= 0, background = change.background >= 0;
    if (!foreground && !background) return 0;
    return 3 + (foreground ? 2 : 0) + (background ? ((change.background & 8) ? 3 : 2) : 0) +
           (foreground && background ? 1 : 0);
}

void appendSgr(std::string& out, ColourChange change, Pen& pen)
{
    if (change.foreground < 0 && change.background < 0) return;
    out += "\x1b[";
    if (change.foreground >= 0) {
        appendNumber(out, sgrForeground(static_cast<unsigned>(change.foreground)));
        pen.foreground = change.foreground;
        if (change.background >= 0) out += ';';
    }
    if (change.background >= 0) {
        appendNumber(out, sgrBackground(static_cast<unsigned>(change.background) << 4));
        pen.background = change.background;
    }
    out += 'm';
}

// The ways to put the cursor somewhere: CUF within the row, CR (and LFs, and a CUF) to the
// start of the same or a lower row, or CUP anywhere. A lone LF is never used: with the tty's
// output processing it may also return the carriage, so it always follows a CR.
struct Move {
    enum Kind { none, forward, lineStart, absolute } kind = none;
    int length = 0;
};

constexpr int forwardLength(int count) { return count == 1 ? 3 : 3 + digitCount(count); }

Move planMove(const Pen& pen, int row, int column)
{
    if (pen.row == row && pen.column == column) return {};
    // CUP leaves out a row or column of 1: ESC [ H, ESC [ r H, ESC [ ; c H.
    Move best{Move::absolute, 3 + (row > 0 ? digitCount(row + 1) : 0) + (column > 0 ? 1 + digitCount(column + 1) : 0)};
    if (pen.row == row && pen.column >= 0 && column > pen.column) {
        const int length = forwardLength(column - pen.column);
        if (length <= best.length) best = {Move::forward, length};
    }
    if (pen.row >= 0 && row >= pen.row) {
        const int length = 1 + (row - pen.row) + (column > 0 ? forwardLength(column) : 0);
        if (length < best.length) best = {Move::lineStart, length};
    }
    return best;
}

void appendForward(std::string& out, int count)
{
    out += "\x1b[";
    if (count != 1) appendNumber(out, count);
    out += 'C';
}

void appendMove(std::string& out, Move move, Pen& pen, int row, int column)
{
    switch (move.kind) {
    case Move::none:
        return;
    case Move::forward:
        appendForward(out, column - pen.column);
        break;
    case Move::lineStart:
        out += '\r';
        out.append(static_cast<std::size_t>(row - pen.row), '\n');
        if (column > 0) appendForward(out, column);
        break;
    case Move::absolute:
        out += "\x1b[";
        if (row > 0) appendNumber(out, row + 1);
        if (column > 0) {
            out += ';';
            appendNumber(out, column + 1);
        }
        out += 'H';
        break;
    }
    pen.row = row;
    pen.column = column;
}

// Prints one cell at the cursor. After the last column the cursor's column is unknown: it
// stays at the margin, with or without a wrap pending.
void printCell(std::string& out, Cell visible, int nextForeground, Pen& pen, int terminalColumns)
{
    appendSgr(out, colourChange(pen, visible, nextForeground), pen);
    out += static_cast<char>(visible.character);
    pen.column = pen.column + 1 < terminalColumns ? pen.column + 1 : -1;
}

} // namespace

void appendNumber(std::string& out, int value)
{
    std::array<char, 12> digits{};
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) out += digits[--n];
}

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

void TerminalEncoder::encode(const CellBuffer& cells, int terminalColumns, int terminalRows, std::string& out)
{
    out.clear();
    const bool whole = !havePrevious_ || terminalColumns != columns_ || terminalRows != rows_;
    columns_ = terminalColumns;
    rows_ = terminalRows;
    havePrevious_ = true;

    const int left = std::max(0, (terminalColumns - consoleColumns) / 2);
    const int top = std::max(0, (terminalRows - consoleRows) / 2);
    const int shownColumns = std::clamp(terminalColumns, 0, consoleColumns);
    const int shownRows = std::clamp(terminalRows, 0, consoleRows);

    // Which cells to send, and for each the foreground of the next glyph to be sent after it
    // (-1 for none), which a blank may set for free.
    CellBuffer wanted;
    std::array<bool, consoleCells> send{};
    int sendCount = 0;
    for (int row = 0; row < shownRows; ++row)
        for (int column = 0; column < shownColumns; ++column) {
            const int i = row * consoleColumns + column;
            wanted[i] = visibleCell(cells[i]);
            send[i] = whole || !(wanted[i] == shown_[i]);
            sendCount += send[i] ? 1 : 0;
        }
    if (sendCount == 0) return;
    int next = -1;
    for (int row = shownRows - 1; row >= 0; --row)
        for (int column = shownColumns - 1; column >= 0; --column) {
            const int i = row * consoleColumns + column;
            nextForeground_[i] = static_cast<std::int8_t>(next);
            if (send[i] && wanted[i].character != blankGlyph) next = foregroundOf(wanted[i]);
        }

    out += beginUpdate;
    if (whole) {
        out += clearScreen;
        pen_ = Pen{};
    }
    for (int row = 0; row < shownRows; ++row) {
        for (int column = 0; column < shownColumns; ++column) {
            const int i = row * consoleColumns + column;
            if (!send[i]) continue;
            const int terminalRow = top + row, terminalColumn = left + column;
            const Move move = planMove(pen_, terminalRow, terminalColumn);
            const int gap = terminalColumn - pen_.column;
            bool resend = false;
            if (move.kind != Move::none && pen_.row == terminalRow && pen_.column >= 0 && gap > 0 &&
                gap <= std::min(move.length, column)) {
                // Re-sending the unchanged cells in between may be shorter than the move.
                Pen after = pen_;
                int length = 0;
                for (int j = i - gap; j < i; ++j) {
                    const ColourChange change = colourChange(after, shown_[j], nextForeground_[j]);
                    length += sgrLength(change) + 1;
                    if (change.foreground >= 0) after.foreground = change.foreground;
                    if (change.background >= 0) after.background = change.background;
                }
                length += sgrLength(colourChange(after, wanted[i], nextForeground_[i]));
                resend = length <= move.length + sgrLength(colourChange(pen_, wanted[i], nextForeground_[i]));
            }
            if (resend) {
                for (int j = i - gap; j < i; ++j) printCell(out, shown_[j], nextForeground_[j], pen_, terminalColumns);
            } else {
                appendMove(out, move, pen_, terminalRow, terminalColumn);
            }
            printCell(out, wanted[i], nextForeground_[i], pen_, terminalColumns);
            shown_[i] = wanted[i];
        }
    }
    out += endUpdate;
}

} // namespace velq
