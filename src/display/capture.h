// The capture stand-in for the console: every presented frame goes to files instead of a
// screen, for a show rendered headless on a virtual clock.
//   cells.bin   4000 cells a frame, row-major, two bytes each: glyph code, attribute
//   frames.tsv  "frame<TAB>t_ms<TAB>events", then a line a frame; events are the sync values
//               taken in that frame, two hex digits each, comma-separated
//   audio.wav   the music of the captured span, 44100 Hz, 16-bit stereo PCM
//   canvas.bin  (optional) the 64000 canvas bytes (red, green, blue, alpha) of each frame
//   frame_NNNNNN.png (optional) each frame drawn as the window draws it
// These files of an earlier capture in the folder are removed first; no other file is touched.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "display/console.h"
#include "display/png_frame_writer.h"
#include "io/files.h"

namespace velq {

struct CaptureSettings {
    std::string dir;
    bool png = false;
    bool canvas = false;
    // Frames per second of the virtual clock that previewTicks counts in.
    int fps = 50;
    // The most audio frames the run may write: beyond what a plain WAV header describes,
    // audio.wav gets the longer header that can become RF64.
    std::int64_t maxAudioFrames = 0;
};

class CaptureConsole final : public Console {
public:
    // Creates the folder if needed, removes the files of an earlier capture and opens the
    // files; nothing, with the reason in problem, when that fails.
    static std::unique_ptr<CaptureConsole> open(const CaptureSettings& settings, std::string& problem);
    ~CaptureConsole() override;
    CaptureConsole(const CaptureConsole&) = delete;
    CaptureConsole& operator=(const CaptureConsole&) = delete;

    // Names the frame the next present belongs to: its number, time and the sync values the
    // director takes in it.
    void beginFrame(std::int64_t index, std::int32_t t, std::span<const std::uint8_t> events);
    // Appends 16-bit stereo frames (left, right interleaved) to the audio.
    void writeAudio(std::span<const std::int16_t> stereo);
    // Completes the audio at exactly audioFrames frames (silence added or surplus cut) and
    // closes every file. False, with the first problem met while capturing in problem, when
    // any frame, sample or file did not reach the disc whole.
    bool finish(std::int64_t audioFrames, std::string& problem);
    // The first write problem so far, or an empty text.
    const std::string& problem() const { return problem_; }
    std::int64_t framesWritten() const { return frames_; }
    // A virtual clock for a prelude that reads ticks and presents frames on its own (the drawing
    // preview): names the next frame, with no events, and returns its time, frames * 1000 / fps.
    std::uint32_t previewTicks();

    void setTitle(const char*) override {}
    void configure(int, int, bool) override {}
    bool present(const CellBuffer& cells, ConstCanvasView pixels) override;
    bool keyWaiting() override { return false; }
    int readKey() override { return keyOther; }

    struct Token {
        explicit Token() = default;
    };
    explicit CaptureConsole(Token) {}

private:
    // Writes to an open file, keeping the first problem; a file not open is skipped.
    void write(File& file, const void* data, std::size_t size, const char* name);
    // Closes the file, keeping the first problem.
    void close(File& file, const char* name);

    CaptureSettings settings_;
    File cellsFile_;
    File framesFile_;
    File audioFile_;
    File canvasFile_;
    std::size_t audioHeaderSize_ = 0;
    std::unique_ptr<PngFrameWriter> pngWriter_; // with --png: frames written on a thread of their own
    std::string problem_;
    std::int64_t frames_ = 0;
    std::int64_t audioFrames_ = 0;
    std::int64_t frameIndex_ = 0;
    std::int32_t frameTime_ = 0;
    // The events column of the frame being captured: up to ten values of "XX,".
    std::array<char, 64> eventsText_{};
    std::size_t eventsLength_ = 0;
    std::array<std::uint8_t, consoleCells * 2> cellBytes_{};
    std::array<std::uint8_t, canvasPixels * 4> canvasBytes_{};
    std::array<std::uint8_t, 4096> audioBytes_{};
};

} // namespace velq
