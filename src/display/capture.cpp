/*
 * Writes a headless capture into a folder. open creates the folder, deletes what an earlier
 * capture left there, opens the output streams with large buffers, and writes the frames.tsv
 * header and a placeholder WAV header. take appends each frame's cells, optional canvas, a
 * frames.tsv line and, with PNG output on, the cells for the PNG writer; writeAudio appends
 * samples as they arrive. finish comes last: it pads the audio with silence, rewrites the WAV
 * header with the real sizes, cuts surplus audio and closes the files. Writing carries on after a
 * failure, but problem_ keeps only the first one, so finish reports the earliest cause.
 */
#include "display/capture.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "display/png_frame_writer.h"
#include "display/wav_header.h"

namespace velq {

namespace {

constexpr int audioChannels = wavChannels;
constexpr int audioBytesPerFrame = wavBytesPerFrame;
// Each file's stream buffer: some 130 frames of cells between writes.
constexpr std::size_t streamBufferSize = std::size_t{1} << 20;

// Byte order is fixed whatever the host's: 0x1234 is stored as 34 then 12.
void putLe16(std::uint8_t* out, std::uint32_t v)
{
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
}
// Two little-endian halves: 0xAABBCCDD is stored as DD CC BB AA. For a Pixel, whose red is the low
// byte, that gives red, green, blue, alpha on disc.
void putLe32(std::uint8_t* out, std::uint32_t v)
{
    putLe16(out, v & 0xFFFF);
    putLe16(out + 2, v >> 16);
}

// The files a capture writes, so that a capture into a used folder starts from none of them.
bool isCaptureFile(const std::string& name)
{
    static constexpr std::array<std::string_view, 5> fixed{"cells.bin", "frames.tsv", "audio.wav", "canvas.bin",
                                                           "show.cast"};
    for (const std::string_view file : fixed)
        if (name == file) return true;
    const std::string_view view = name;
    return view.starts_with("frame_") && view.ends_with(".png");
}

bool removeEarlierCapture(const std::string& dir, std::string& problem)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Matches are gathered first and removed afterwards, so the folder is never changed while it
    // is being iterated.
    std::vector<fs::path> earlier;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (isCaptureFile(it->path().filename().string())) earlier.push_back(it->path());
    // An error while listing ends the loop above and fails the whole capture before anything is
    // deleted.
    if (error) {
        problem = "cannot list the capture folder " + dir + ": " + error.message();
        return false;
    }
    // The web page's files, in a folder of their own; the folder itself is left.
    for (const char* name : {"index.html", "show.js", "music.mp3"}) {
        const fs::path path = fs::path(dir) / "web" / name;
        if (fs::is_regular_file(path, error)) earlier.push_back(path);
    }
    for (const fs::path& path : earlier) {
        // remove returns false with no error when the file has already gone, which is not a
        // failure; only a real error stops the capture.
        if (!fs::remove(path, error) && error) {
            problem = "cannot remove " + path.string() + " of an earlier capture: " + error.message();
            return false;
        }
    }
    return true;
}

} // namespace

std::unique_ptr<CaptureFiles> CaptureFiles::open(const CaptureSettings& settings, std::string& problem)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(settings.dir, error);
    // With the system's reason: no permission, a read-only file system, a file in the way.
    if (!error && !fs::is_directory(settings.dir, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
    if (error) {
        problem = "cannot create the capture folder " + settings.dir + ": " + error.message();
        return nullptr;
    }
    if (!removeEarlierCapture(settings.dir, problem)) return nullptr;
    auto files = std::make_unique<CaptureFiles>(Token{});
    files->settings_ = settings;
    // A failed open records only the first reason and returns, so every file is still attempted.
    // The buffer is sized before setvbuf hands it to the stream, and streamBuffers_ is declared
    // before the files, so it outlives them.
    auto openFile = [&](File& file, const char* name, std::vector<char>& buffer) {
        const std::string path = (fs::path(settings.dir) / name).string();
        if (std::string reason; !file.open(path.c_str(), "wb", reason)) {
            if (problem.empty()) problem = "cannot write " + path + ": " + reason;
            return;
        }
        buffer.resize(streamBufferSize);
        std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
    };
    openFile(files->cellsFile_, "cells.bin", files->streamBuffers_[0]);
    openFile(files->framesFile_, "frames.tsv", files->streamBuffers_[1]);
    openFile(files->audioFile_, "audio.wav", files->streamBuffers_[2]);
    // Without the canvas setting canvasFile_ stays unopened, and take tests it before converting
    // pixels.
    if (settings.canvas) openFile(files->canvasFile_, "canvas.bin", files->streamBuffers_[3]);
    if (!problem.empty()) return nullptr;
    const char header[] = "frame\tt_ms\tevents\n";
    // sizeof counts the terminating NUL, hence the minus one.
    files->write(files->framesFile_, header, sizeof header - 1, "frames.tsv");
    // Sizes are filled in by finish; a run that may pass 4 GiB of audio keeps room for RF64's.
    const bool longWav = !fitsPlainWav(static_cast<std::uint64_t>(std::max<std::int64_t>(settings.maxAudioFrames, 0)) *
                                       audioBytesPerFrame);
    const auto wav = wavHeader(0, longWav);
    // finish compares this size with longWavHeaderSize to learn which header form was chosen here.
    files->audioHeaderSize_ = wav.size();
    files->write(files->audioFile_, wav.data(), wav.size(), "audio.wav");
    if (!files->problem_.empty()) {
        problem = files->problem_;
        return nullptr;
    }
    if (settings.png) files->pngWriter_ = std::make_unique<PngFrameWriter>(settings.dir);
    return files;
}

CaptureFiles::~CaptureFiles() = default;

void CaptureFiles::write(File& file, const void* data, std::size_t size, const char* name)
{
    // Unopened files and empty writes are skipped, so optional outputs need no checks at the call
    // sites.
    if (!file || size == 0) return;
    if (std::string reason; !file.write(data, size, reason) && problem_.empty())
        problem_ = std::string("cannot write ") + name + " in " + settings_.dir + ": " + reason;
}

void CaptureFiles::close(File& file, const char* name)
{
    closeKeepingFirstProblem(file, std::string(name) + " in " + settings_.dir, problem_);
}

void CaptureFiles::take(const ShownFrame& frame)
{
    // Through locals: a byte stored may alias anything, so a member read in the loop would be
    // read again after every store.
    const Cell* cells = frame.cells.data();
    std::uint8_t* bytes = cellBytes_.data();
    // Each cell becomes two bytes, character then attributes, each truncated to its low byte.
    for (std::size_t i = 0; i < consoleCells; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(cells[i].character);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(cells[i].attributes);
    }
    write(cellsFile_, cellBytes_.data(), cellBytes_.size(), "cells.bin");
    if (canvasFile_) {
        const Pixel* pixels = frame.pixels.data();
        std::uint8_t* canvasBytes = canvasBytes_.data();
        for (std::size_t i = 0; i < canvasPixels; ++i) putLe32(canvasBytes + 4 * i, pixels[i]);
        write(canvasFile_, canvasBytes_.data(), canvasBytes_.size(), "canvas.bin");
    }
    if (framesFile_) {
        // "frame<TAB>t<TAB>" and the values as two hex digits each, comma-separated: at most
        // 20 + 1 + 11 + 1 + 3 * 20 bytes.
        static constexpr char hex[] = "0123456789ABCDEF";
        std::array<char, 128> line{};
        // A negative snprintf result is clamped to zero so that length stays a valid index.
        int n = std::snprintf(line.data(), line.size(), "%" PRId64 "\t%" PRId32 "\t", frame.index, frame.t);
        auto length = static_cast<std::size_t>(std::max(n, 0));
        // Each event needs up to three bytes plus the newline, so the loop stops once fewer than
        // four remain. With 128 bytes, length is at most 124 on entry and 127 after an event,
        // leaving room for the newline at 127. Events that do not fit are dropped.
        for (std::size_t i = 0; i < frame.events.size() && length + 4 <= line.size(); ++i) {
            const std::uint8_t value = frame.events[i];
            if (i > 0) line[length++] = ',';
            line[length++] = hex[value >> 4];
            line[length++] = hex[value & 0x0F];
        }
        line[length++] = '\n';
        write(framesFile_, line.data(), length, "frames.tsv");
    }
    if (pngWriter_) {
        pngWriter_->push(frame.index, frame.cells);
        // The PNG writer's problem is adopted only when no earlier one is held.
        if (problem_.empty()) problem_ = pngWriter_->problem();
    }
    ++frames_;
}

void CaptureFiles::writeAudio(std::span<const std::int16_t> stereo)
{
    // Little-endian samples, a block at a time.
    while (!stereo.empty()) {
        // At most 2048 samples per pass, the number that fit in the 4096-byte block.
        const std::size_t count = std::min(stereo.size(), audioBytes_.size() / 2);
        for (std::size_t i = 0; i < count; ++i) putLe16(audioBytes_.data() + 2 * i, static_cast<std::uint16_t>(stereo[i]));
        write(audioFile_, audioBytes_.data(), 2 * count, "audio.wav");
        // The frame count is the sample count divided by the channel count.
        audioFrames_ += static_cast<std::int64_t>(count / audioChannels);
        stereo = stereo.subspan(count);
    }
}

bool CaptureFiles::finish(std::int64_t audioFrames, std::string& problem)
{
    if (pngWriter_) {
        pngWriter_->drain();
        // The problem is read after drain, so failures on frames still queued are counted too.
        if (problem_.empty()) problem_ = pngWriter_->problem();
    }
    if (audioFile_) {
        // Silence up to the span, if the music fell short of it.
        audioBytes_.fill(0);
        while (audioFrames_ < audioFrames) {
            // Silence goes out in blocks of at most one buffer's worth of whole frames, until the
            // count reaches the requested span.
            const std::int64_t count = std::min<std::int64_t>(audioFrames - audioFrames_, audioBytes_.size() / audioBytesPerFrame);
            write(audioFile_, audioBytes_.data(), static_cast<std::size_t>(count * audioBytesPerFrame), "audio.wav");
            audioFrames_ += count;
        }
        // The size comes from the requested audioFrames, not from what was written; any extra
        // music is removed by the resize below.
        const auto dataBytes = static_cast<std::uint64_t>(audioFrames) * audioBytesPerFrame;
        const auto header = wavHeader(dataBytes, audioHeaderSize_ == longWavHeaderSize);
        // An empty header means this data size does not fit the header form chosen at open.
        if (header.empty()) {
            if (problem_.empty())
                problem_ = "audio.wav in " + settings_.dir + " holds more audio than a WAV header can describe";
        } else if (std::fflush(audioFile_.get()) != 0 || std::fseek(audioFile_.get(), 0, SEEK_SET) != 0) {
            if (problem_.empty()) problem_ = "cannot complete audio.wav in " + settings_.dir;
        } else {
            write(audioFile_, header.data(), header.size(), "audio.wav");
        }
        audioFile_.reset();
        // Music rendered past the span is cut off.
        std::error_code error;
        // Truncating by path to header plus data drops any music written past the span. An error
        // here still counts as a problem.
        std::filesystem::resize_file(std::filesystem::path(settings_.dir) / "audio.wav", audioHeaderSize_ + dataBytes, error);
        if (error && problem_.empty()) problem_ = "cannot complete audio.wav in " + settings_.dir;
    }
    close(cellsFile_, "cells.bin");
    close(framesFile_, "frames.tsv");
    close(canvasFile_, "canvas.bin");
    return handOverProblem(problem_, problem);
}

} // namespace velq
