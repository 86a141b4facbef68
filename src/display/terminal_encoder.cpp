#include "display/terminal_encoder.h"

#include <algorithm>
#include <array>

namespace velq {

namespace {

constexpr std::array<int, 8> sgrColourOfConsoleBits = {0, 4, 2, 6, 1, 5, 3, 7};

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
    out += "\x1b[?2026h";
    const bool whole = !havePrevious_ || terminalColumns != columns_ || terminalRows != rows_;
    if (whole) out += "\x1b[0m\x1b[2J";
    columns_ = terminalColumns;
    rows_ = terminalRows;

    const int left = std::max(0, (terminalColumns - consoleColumns) / 2);
    const int top = std::max(0, (terminalRows - consoleRows) / 2);
    const int shownColumns = std::min(consoleColumns, terminalColumns);
    const int shownRows = std::min(consoleRows, terminalRows);

    int attribute = -1; // unknown after a clear or at the start of a frame
    int cursorRow = -1, cursorColumn = -1;
    for (int row = 0; row < shownRows; ++row) {
        for (int column = 0; column < shownColumns; ++column) {
            const Cell cell = cells[row * consoleColumns + column];
            if (!whole && cell == previous_[row * consoleColumns + column]) continue;
            if (row != cursorRow || column != cursorColumn) {
                out += "\x1b[";
                appendNumber(out, top + row + 1);
                out += ';';
                appendNumber(out, left + column + 1);
                out += 'H';
            }
            if (cell.attributes != attribute) {
                attribute = cell.attributes;
                out += "\x1b[";
                appendNumber(out, sgrForeground(cell.attributes));
                out += ';';
                appendNumber(out, sgrBackground(cell.attributes));
                out += 'm';
            }
            out += static_cast<char>(cell.character);
            cursorRow = row;
            cursorColumn = column + 1;
        }
    }
    out += "\x1b[?2026l";
    previous_ = cells;
    havePrevious_ = true;
}

} // namespace velq
