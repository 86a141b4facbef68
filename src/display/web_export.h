// The capture as a web page: DIR/web/ holds index.html, show.js (the cells, font and palette)
// and music.mp3, and needs nothing else, so any static web host can serve the folder as it is.
// The page draws the cells with the window's glyphs and palette into a 640x400 canvas and
// shows the frame at the music's current time.
//
// show.js calls velqShow({...}) with the frame rate, the frame count and the cells in chunks
// of webChunkFrames frames, each deflated (raw deflate, which the browser's own
// DecompressionStream undoes) and written as base64, so that the page also runs from a
// file:// URL, where a script may be loaded but a file not fetched. A chunk holds, for each of
// its frames, a bitmap of the cells that changed (500 bytes, the first cell in the top bit;
// the chunk's first frame against blank cells, glyph 0 and attribute 0, so that a chunk is
// read on its own when the page seeks), then the glyphs of all its changed cells in order,
// then their attributes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "display/frame_flow.h"
#include "display/mp3_writer.h"
#include "io/files.h"

namespace velq {

// Ten seconds at 50 frames a second: a seek unpacks at most this many frames.
constexpr int webChunkFrames = 500;

// Packs the frames of one chunk as show.js stores them (before deflate).
class CellChunkPacker {
public:
    void add(const CellBuffer& cells);
    // The chunk's bytes, and the packer emptied for the next chunk.
    std::vector<std::uint8_t> take();
    int frames() const { return frames_; }

private:
    std::array<std::uint8_t, consoleCells * 2> previous_{};
    std::vector<std::uint8_t> masks_;
    std::vector<std::uint8_t> glyphs_;
    std::vector<std::uint8_t> attributes_;
    int frames_ = 0;
};

class WebExport final : public FrameSink {
public:
    // Creates captureDir/web, removes the page's files an earlier capture left there and opens
    // the music; nothing, with the reason in problem, when that fails.
    static std::unique_ptr<WebExport> open(const std::string& captureDir, int fps, std::string& problem);
    // Keeps the frame's cells for show.js.
    void take(const ShownFrame& frame) override;
    // The capture's audio: 16-bit stereo at 44100 Hz, left and right interleaved.
    void writeAudio(std::span<const std::int16_t> stereo);
    // Ends the music at exactly audioFrames frames (silence added or surplus cut), as audio.wav
    // ends, and writes show.js and index.html. False, with the first problem in problem, when
    // a file did not reach the disc whole.
    bool finish(std::int64_t audioFrames, std::string& problem);
    const std::string& problem() const { return problem_; }

    struct Token {
        explicit Token() = default;
    };
    explicit WebExport(Token) {}

private:
    void closeChunk();
    void encodePending(std::size_t frames);

    std::string dir_;
    int fps_ = 0;
    std::int64_t frames_ = 0;
    CellChunkPacker packer_;
    std::vector<std::string> chunks_; // deflated and in base64
    std::unique_ptr<Mp3Writer> music_;
    // The newest audio is held back from the encoder, so finish can still cut what the capture
    // rendered beyond its span.
    std::vector<std::int16_t> pending_;
    std::int64_t audioFrames_ = 0; // given to the encoder
    std::string problem_;
};

// The page itself: the same text for every capture, reading show.js beside it.
std::string_view webPageHtml();

} // namespace velq
