// The capture stand-in for the console: a frame sink that keeps every frame in files instead of
// showing it, for a show rendered headless on a virtual clock.
//   cells.bin   4000 cells a frame, row-major, two bytes each: glyph code, attribute
//   frames.tsv  "frame<TAB>t_ms<TAB>events", then a line a frame; events are the sync values
//               taken in that frame, two hex digits each, comma-separated
//   audio.wav   the music of the captured span, 44100 Hz, 16-bit stereo PCM
//   canvas.bin  (optional) the 64000 canvas bytes (red, green, blue, alpha) of each frame
//   frame_NNNNNN.png (optional) each frame drawn as the window draws it
//   web/        (with --web) index.html, show.js and music.mp3: the page (see web_export.h)
// These files of an earlier capture in the folder are removed first, the page's too; no other
// file is touched.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "display/frame_flow.h"
#include "display/png_frame_writer.h"
#include "io/files.h"

namespace velq {

struct CaptureSettings {
    std::string dir;
    bool png = false;
    bool canvas = false;
    // The most audio frames the run may write: beyond what a plain WAV header describes,
    // audio.wav gets the longer header that can become RF64.
    std::int64_t maxAudioFrames = 0;
};

class CaptureFiles final : public FrameSink {
public:
    // Creates the folder if needed, removes the files of an earlier capture and opens the
    // files; nothing, with the reason in problem, when that fails.
    static std::unique_ptr<CaptureFiles> open(const CaptureSettings& settings, std::string& problem);
    ~CaptureFiles() override;
    CaptureFiles(const CaptureFiles&) = delete;
    CaptureFiles& operator=(const CaptureFiles&) = delete;

    // Writes the frame's cells, line of frames.tsv, canvas and PNG, as the settings ask.
    void take(const ShownFrame& frame) override;
    // Appends 16-bit stereo frames (left, right interleaved) to the audio.
    void writeAudio(std::span<const std::int16_t> stereo);
    // Completes the audio at exactly audioFrames frames (silence added or surplus cut) and
    // closes every file. False, with the first problem met while capturing in problem, when
    // any frame, sample or file did not reach the disc whole.
    bool finish(std::int64_t audioFrames, std::string& problem);
    // The first write problem so far, or an empty text.
    const std::string& problem() const { return problem_; }
    std::int64_t framesWritten() const { return frames_; }

    struct Token {
        explicit Token() = default;
    };
    explicit CaptureFiles(Token) {}

private:
    // Writes to an open file, keeping the first problem; a file not open is skipped.
    void write(File& file, const void* data, std::size_t size, const char* name);
    // Closes the file, keeping the first problem.
    void close(File& file, const char* name);

    CaptureSettings settings_;
    // The files' stream buffers, large so that a frame costs no system call of its own; before
    // the files, which use them until they close.
    std::array<std::vector<char>, 4> streamBuffers_;
    File cellsFile_;
    File framesFile_;
    File audioFile_;
    File canvasFile_;
    std::size_t audioHeaderSize_ = 0;
    std::unique_ptr<PngFrameWriter> pngWriter_; // with --png: frames written on a thread of their own
    std::string problem_;
    std::int64_t frames_ = 0;
    std::int64_t audioFrames_ = 0;
    std::array<std::uint8_t, consoleCells * 2> cellBytes_{};
    std::array<std::uint8_t, canvasPixels * 4> canvasBytes_{};
    std::array<std::uint8_t, 4096> audioBytes_{};
};

} // namespace velq
