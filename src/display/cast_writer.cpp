#include "display/cast_writer.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "display/glyph_renderer.h"

namespace velq {

namespace {

// The length of the well-formed UTF-8 sequence at the start of bytes, or 0 when there is none
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t utf8SequenceLength(std::string_view bytes)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

// The replay starts with the cursor hidden, as the terminal console hides it.
constexpr char recordingStart[] = "\x1b[?25l";
// And ends as the console gives the terminal back: default colours, the cursor shown, on the
// line below the picture, so a shell prompt after the replay is not drawn inside it.
constexpr char recordingEnd[] = "\x1b[0m\x1b[50H\r\n\x1b[?25h";
static_assert(consoleRows == 50, "recordingEnd moves to the picture's last row");

// How each ASCII byte stands inside a JSON string: itself, behind a backslash (quote and
// backslash) or as \u00XX (control bytes and DEL).
struct JsonAscii {
    std::array<char, 7> text{};
    std::uint8_t length = 0;
};

constexpr std::array<JsonAscii, 128> jsonAscii = [] {
    constexpr std::string_view hex = "0123456789abcdef";
    std::array<JsonAscii, 128> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        JsonAscii& entry = table[c];
        if (c == '"' || c == '\\') {
            entry.text = {'\\', static_cast<char>(c)};
            entry.length = 2;
        } else if (c < 0x20 || c == 0x7F) {
            entry.text = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            entry.length = 6;
        } else {
            entry.text = {static_cast<char>(c)};
            entry.length = 1;
        }
    }
    return table;
}();

// What a UTF-8 terminal shows for a byte that is no part of a UTF-8 sequence.
constexpr std::string_view replacement = "\\ufffd";

void appendHexColour(std::string& out, Rgb colour)
{
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    out += text.data();
}

} // namespace

std::array<Rgb, 16> castPalette()
{
    // Colour n of the terminal is the console colour the encoder writes as SGR 30 + n (n < 8) or
    // 90 + n - 8.
    std::array<Rgb, 16> palette{};
    for (unsigned colour = 0; colour < 16; ++colour) {
        const int sgr = sgrForeground(colour);
        palette[static_cast<std::size_t>(sgr >= 90 ? sgr - 90 + 8 : sgr - 30)] = consolePalette[colour];
    }
    return palette;
}

void appendJsonString(std::string& out, std::string_view bytes)
{
    // Through a block on the stack: one append per few hundred characters rather than one per
    // byte, and one table entry per ASCII byte, copied whole (its unused tail is written over).
    std::array<char, 512> block;
    constexpr std::size_t slack = 16; // more than the longest entry's whole copy
    std::size_t filled = 0;
    block[filled++] = '"';
    while (!bytes.empty()) {
        if (filled > block.size() - slack) {
            out.append(block.data(), filled);
            filled = 0;
        }
        const auto c = static_cast<unsigned char>(bytes[0]);
        if (c < 0x80) {
            const JsonAscii& entry = jsonAscii[c];
            std::memcpy(block.data() + filled, entry.text.data(), entry.text.size());
            filled += entry.length;
            bytes.remove_prefix(1);
        } else if (const std::size_t length = utf8SequenceLength(bytes); length > 0) {
            std::memcpy(block.data() + filled, bytes.data(), length);
            filled += length;
            bytes.remove_prefix(length);
        } else {
            std::memcpy(block.data() + filled, replacement.data(), replacement.size());
            filled += replacement.size();
            bytes.remove_prefix(1);
        }
    }
    block[filled++] = '"';
    out.append(block.data(), filled);
}

void appendJsonStringPlain(std::string& out, std::string_view bytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    while (!bytes.empty()) {
        const auto c = static_cast<unsigned char>(bytes[0]);
        std::size_t used = 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t length = utf8SequenceLength(bytes); length > 0) {
            out.append(bytes.substr(0, length));
            used = length;
        } else {
            out += "\\ufffd";
        }
        bytes.remove_prefix(used);
    }
    out += '"';
}

std::unique_ptr<CastWriter> CastWriter::open(const std::string& path, std::string_view title, std::int64_t timestamp,
                                             std::string& problem)
{
    auto writer = std::make_unique<CastWriter>(Token{});
    writer->path_ = path;
    if (std::string reason; !writer->file_.open(path.c_str(), "wb", reason)) {
        problem = "cannot write " + path + ": " + reason;
        return nullptr;
    }
    // Events of several kB each: a buffer that takes dozens of them saves a system call or two
    // per frame. It outlives the stream, declared before it.
    writer->buffer_.resize(std::size_t{1} << 18);
    std::setvbuf(writer->file_.get(), writer->buffer_.data(), _IOFBF, writer->buffer_.size());
    std::string header = "{\"version\": 2, \"width\": ";
    appendNumber(header, consoleColumns);
    header += ", \"height\": ";
    appendNumber(header, consoleRows);
    header += ", \"timestamp\": " + std::to_string(timestamp) + ", \"title\": ";
    appendJsonString(header, title);
    // The window's colours, so that a player shows ours and not its own theme's: the console's
    // light grey on black, and its 16 colours in the terminal's order.
    header += ", \"theme\": {\"fg\": \"";
    appendHexColour(header, consolePalette[7]);
    header += "\", \"bg\": \"";
    appendHexColour(header, consolePalette[0]);
    header += "\", \"palette\": \"";
    const std::array<Rgb, 16> palette = castPalette();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        if (i > 0) header += ':';
        appendHexColour(header, palette[i]);
    }
    header += "\"}}\n";
    writer->write(header);
    writer->writeEvent(0, recordingStart);
    if (!writer->problem_.empty()) {
        problem = writer->problem_;
        return nullptr;
    }
    writer->frame_.reserve(64 * 1024);
    writer->line_.reserve(128 * 1024);
    return writer;
}

void CastWriter::write(const std::string& text)
{
    if (std::string reason; !file_.write(text.data(), text.size(), reason) && problem_.empty())
        problem_ = "cannot write " + path_ + ": " + reason;
}

void CastWriter::writeFrame(const CellBuffer& cells, std::int64_t ms)
{
    // The terminal console's call, on a terminal of exactly the picture's size.
    encoder_.encode(cells, consoleColumns, consoleRows, frame_);
    writeEvent(ms, frame_);
}

void CastWriter::writeEvent(std::int64_t ms, std::string_view bytes)
{
    std::array<char, 32> time{};
    std::snprintf(time.data(), time.size(), "[%" PRId64 ".%03" PRId64 ", \"o\", ", ms / 1000, ms % 1000);
    line_ = time.data();
    appendJsonString(line_, bytes);
    line_ += "]\n";
    write(line_);
    lastMs_ = ms;
}

bool CastWriter::finish(std::string& problem)
{
    if (!finished_) writeEvent(lastMs_, recordingEnd);
    finished_ = true;
    closeKeepingFirstProblem(file_, path_, problem_);
    return handOverProblem(problem_, problem);
}

} // namespace velq
