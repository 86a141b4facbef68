// The capture's terminal recording: an asciicast v2 file (asciinema) whose output events are
// the very bytes the terminal console writes for each frame on an 80x50 terminal, so a replay
// draws the show as the terminal mode drew it. A first event hides the cursor and a last one
// resets the colours and shows it again below the picture, so a replay leaves the terminal as
// it found it; the header's theme is the window's palette.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display/cell_converter.h"
#include "display/glyph_renderer.h"
#include "display/terminal_encoder.h"
#include "io/files.h"

namespace velq {

class CastWriter {
public:
    // Creates path and writes the header (80x50, title, timestamp in seconds since 1970, the
    // window's colours as theme) and the event that hides the cursor; nothing, with the reason
    // in problem, when it cannot.
    static std::unique_ptr<CastWriter> open(const std::string& path, std::string_view title, std::int64_t timestamp,
                                            std::string& problem);
    // One output event at ms since the recording began: the encoder's bytes for cells.
    void writeFrame(const CellBuffer& cells, std::int64_t ms);
    // Writes the closing event (at the last frame's time) and closes the file. False, with the
    // first problem met in problem, when any event or the file did not reach the disc whole.
    bool finish(std::string& problem);
    const std::string& problem() const { return problem_; }

    struct Token {
        explicit Token() = default;
    };
    explicit CastWriter(Token) {}

private:
    void write(const std::string& text);
    void writeEvent(std::int64_t ms, std::string_view bytes);

    std::string path_;
    std::vector<char> buffer_; // the stream's, so before it
    File file_;
    TerminalEncoder encoder_;
    std::string frame_;
    std::string line_;
    std::string problem_;
    std::int64_t lastMs_ = 0;
    bool finished_ = false;
};

// The recording's 16 colours in the terminal's order (SGR 30-37, then 90-97): the console
// colour the encoder writes as each.
std::array<Rgb, 16> castPalette();

// Appends bytes as a JSON string, quotes included. The result is valid UTF-8: control bytes,
// quote, backslash and DEL are escaped, valid UTF-8 sequences kept, and every byte that is no
// part of one written as U+FFFD, the character a UTF-8 terminal shows for it.
void appendJsonString(std::string& out, std::string_view bytes);
// The same a byte at a time, straight from the rules above: the form the one above is held to.
void appendJsonStringPlain(std::string& out, std::string_view bytes);

} // namespace velq
