// A deflate made for the PNG frames' filtered rows, which repeat in a few known ways: a glyph
// row often equals the row above it (the same glyph row of the same cells), and a cell often
// repeats one drawn a little before (the cell beside it, the same row of the cell row above).
// Matches are looked for only at the row above and at the last place the same four bytes
// stood, and only where a cell begins or a match ended, so a frame costs a few compares a cell
// rather than a search at every byte. The stream is one block of Huffman codes made for the
// frame: any inflater reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velq {

class RowDeflate {
public:
    // rowBytes: the bytes of one filtered row, its filter byte first; each cell takes
    // cellBytes of it after that byte.
    RowDeflate(std::size_t rowBytes, std::size_t cellBytes);

    // The most bytes the zlib stream of size bytes can take.
    static std::size_t bound(std::size_t size);
    // Writes the zlib stream of rows (whole rows) to out, which has room for bound(rows.size())
    // bytes; returns its length.
    std::size_t compress(std::span<const std::uint8_t> rows, std::uint8_t* out);

private:
    std::size_t rowBytes_, cellBytes_;
    std::vector<std::uint32_t> tokens_;    // a literal byte, or matchFlag | length << 16 | distance
    std::vector<std::uint32_t> lastSeen_;  // by a hash of four bytes: where they last began, plus one
};

} // namespace velq
