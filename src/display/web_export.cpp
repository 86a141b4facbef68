#include "display/web_export.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <libdeflate.h>

#include "display/glyph_renderer.h"
#include "display/wav_header.h"

namespace velq {

namespace {

constexpr std::size_t maskBytes = consoleCells / 8;
// Audio frames kept from the encoder until finish: more than the capture ever renders past
// its span (at most the rest of a frame).
constexpr std::size_t heldFrames = 8192;

void appendBase64(std::string& out, std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out += digits[(v >> shift) & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const std::uint32_t v = bytes[i] << 16 | (rest > 1 ? bytes[i + 1] << 8 : 0);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += rest > 1 ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

struct FreeCompressor {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// Raw deflate at libdeflate's level 10: within 0.5 % of its strongest (12) for the default show,
// in 0.7 times the time.
bool deflate(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out)
{
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(libdeflate_alloc_compressor(10));
    if (!compressor) return false;
    out.resize(libdeflate_deflate_compress_bound(compressor.get(), bytes.size()));
    const std::size_t size =
        libdeflate_deflate_compress(compressor.get(), bytes.data(), bytes.size(), out.data(), out.size());
    out.resize(size);
    return size > 0;
}

bool writeText(const std::filesystem::path& path, std::string_view text, std::string& problem)
{
    File file;
    std::string reason;
    if (!file.open(path.c_str(), "wb", reason) || !file.write(text.data(), text.size(), reason) ||
        !file.close(reason)) {
        problem = "cannot write " + path.string() + ": " + reason;
        return false;
    }
    return true;
}

} // namespace

void CellChunkPacker::add(const CellBuffer& cells)
{
    // The chunk's first frame against blank cells, so that the page can start a chunk alone.
    if (frames_ == 0) previous_.fill(0);
    const std::size_t mask = masks_.size();
    masks_.resize(mask + maskBytes, 0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const auto glyph = static_cast<std::uint8_t>(cells[i].character);
        const auto attributes = static_cast<std::uint8_t>(cells[i].attributes);
        if (glyph == previous_[2 * i] && attributes == previous_[2 * i + 1]) continue;
        masks_[mask + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        glyphs_.push_back(glyph);
        attributes_.push_back(attributes);
        previous_[2 * i] = glyph;
        previous_[2 * i + 1] = attributes;
    }
    ++frames_;
}

std::vector<std::uint8_t> CellChunkPacker::take()
{
    std::vector<std::uint8_t> bytes = std::move(masks_);
    bytes.insert(bytes.end(), glyphs_.begin(), glyphs_.end());
    bytes.insert(bytes.end(), attributes_.begin(), attributes_.end());
    masks_.clear();
    glyphs_.clear();
    attributes_.clear();
    frames_ = 0;
    return bytes;
}

std::unique_ptr<WebExport> WebExport::open(const std::string& captureDir, int fps, std::string& problem)
{
    namespace fs = std::filesystem;
    auto web = std::make_unique<WebExport>(Token{});
    web->dir_ = (fs::path(captureDir) / "web").string();
    web->fps_ = fps;
    std::error_code error;
    fs::create_directories(web->dir_, error);
    if (error || !fs::is_directory(web->dir_)) {
        problem = "cannot create the web page's folder " + web->dir_;
        return nullptr;
    }
    web->music_ = Mp3Writer::open((fs::path(web->dir_) / "music.mp3").string(), wavRate, problem);
    if (!web->music_) return nullptr;
    return web;
}

void WebExport::take(const ShownFrame& frame)
{
    packer_.add(frame.cells);
    ++frames_;
    if (packer_.frames() == webChunkFrames) closeChunk();
}

void WebExport::closeChunk()
{
    if (packer_.frames() == 0) return;
    const std::vector<std::uint8_t> bytes = packer_.take();
    std::vector<std::uint8_t> packed;
    if (!deflate(bytes, packed) && problem_.empty()) problem_ = "cannot deflate the cells for " + dir_;
    std::string& text = chunks_.emplace_back();
    appendBase64(text, packed);
}

void WebExport::writeAudio(std::span<const std::int16_t> stereo)
{
    pending_.insert(pending_.end(), stereo.begin(), stereo.end());
    if (pending_.size() >= 4 * heldFrames) encodePending(pending_.size() / 2 - heldFrames);
}

void WebExport::encodePending(std::size_t frames)
{
    music_->write(std::span<const std::int16_t>(pending_).first(2 * frames));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(2 * frames));
    audioFrames_ += static_cast<std::int64_t>(frames);
    if (problem_.empty()) problem_ = music_->problem();
}

bool WebExport::finish(std::int64_t audioFrames, std::string& problem)
{
    namespace fs = std::filesystem;
    // The music ends where audio.wav does: silence up to it, or what lies beyond it cut.
    const std::int64_t wanted = std::max<std::int64_t>(audioFrames - audioFrames_, 0);
    pending_.resize(static_cast<std::size_t>(2 * wanted), 0);
    encodePending(pending_.size() / 2);
    if (std::string reason; !music_->finish(reason) && problem_.empty()) problem_ = reason;
    closeChunk();

    std::string script = "velqShow({\"fps\": " + std::to_string(fps_) + ", \"frames\": " + std::to_string(frames_) +
                         ", \"chunkFrames\": " + std::to_string(webChunkFrames) +
                         ", \"audio\": \"music.mp3\",\n\"palette\": [";
    for (std::size_t i = 0; i < consolePalette.size(); ++i) {
        static constexpr char hex[] = "0123456789abcdef";
        const Rgb colour = consolePalette[i];
        script += i > 0 ? ", \"" : "\"";
        for (const std::uint8_t channel : {colour.red, colour.green, colour.blue}) {
            script += hex[channel >> 4];
            script += hex[channel & 15];
        }
        script += '"';
    }
    // The glyphs of all 256 codes, so that the page draws whatever the window would.
    std::array<std::uint8_t, 256 * glyphHeight> glyphs{};
    for (int code = 0; code < 256; ++code) {
        const GlyphRows rows = glyphRows(static_cast<std::uint8_t>(code));
        std::copy(rows.begin(), rows.end(), glyphs.begin() + code * glyphHeight);
    }
    script += "],\n\"glyphs\": \"";
    appendBase64(script, glyphs);
    script += "\",\n\"chunks\": [";
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        script += i > 0 ? ",\n\"" : "\n\"";
        script += chunks_[i];
        script += '"';
    }
    script += "]});\n";
    if (problem_.empty()) writeText(fs::path(dir_) / "show.js", script, problem_);
    if (problem_.empty()) writeText(fs::path(dir_) / "index.html", webPageHtml(), problem_);
    return handOverProblem(problem_, problem);
}

} // namespace velq
