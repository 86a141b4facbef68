// The capture's terminal recording: a valid asciicast whose events, replayed in a terminal
// emulator, draw every captured frame, and which asciinema itself reads back byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <vterm.h>

#include "display/cast_writer.h"
#include "display/terminal_encoder.h"
#include "process_helpers.h"
#include "xm_fixture.h"

namespace velq {
namespace {

namespace fs = std::filesystem;

TEST(CastWriterTest, JsonStringsAreValidUtf8AndKeepTheBytes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"plain [8'`]", R"("plain [8'`]")"},
        {"\x1b[0m\"q\"\\", R"("\u001b[0m\"q\"\\")"},
        {std::string("\0\n\x7f", 3), R"("\u0000\u000a\u007f")"},
        {"\xc3\xa9\xe2\x96\x80\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x96\x80\xf0\x9f\x98\x80\""}, // kept as they are
        // Bytes that are no UTF-8: what a UTF-8 terminal shows for each.
        {"\xb0\xdb", R"("\ufffd\ufffd")"},
        {"\xc3", R"("\ufffd")"},
        {"\xe2\x96x", R"("\ufffd\ufffdx")"},
        {"\xc0\xaf", R"("\ufffd\ufffd")"},             // overlong
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},   // a surrogate
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"}, // beyond U+10FFFF
    };
    for (const auto& [bytes, json] : cases) {
        std::string out = "x";
        appendJsonString(out, bytes);
        EXPECT_EQ(out, "x" + json);
    }
}

// The block-at-a-time form against the byte-at-a-time one: every byte and pair of bytes, and
// long texts whose escapes and UTF-8 sequences fall across the blocks' edges at every offset.
TEST(CastWriterTest, JsonStringsAreThePlainFormsByteForByte)
{
    std::vector<std::string> texts;
    for (int a = 0; a < 256; ++a)
        for (int b = -1; b < 256; ++b) {
            std::string text(1, static_cast<char>(a));
            if (b >= 0) text += static_cast<char>(b);
            texts.push_back(text);
        }
    // Pieces the terminal writes, and pieces that are no UTF-8, joined at random.
    const std::string pieces[] = {"\x1b[", "31;1m", "\\", "\"", "\xe2\x96\x80", "\xf0\x9f\x98\x80", "\xc3", "\xff", "8", "\r\n", "\x7f"};
    std::mt19937 random(11);
    for (int n = 0; n < 200; ++n) {
        std::string text(static_cast<std::size_t>(n % 7), 'x'); // shifts the pieces against the block edges
        while (text.size() < 1500) text += pieces[random() % std::size(pieces)];
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        std::string fast = "x", plain = "x";
        appendJsonString(fast, text);
        appendJsonStringPlain(plain, text);
        ASSERT_EQ(fast, plain) << testing::PrintToString(text);
    }
}

// Reads back a JSON string starting at text[at] (the opening quote) as UTF-8 bytes.
std::string jsonString(const std::string& text, std::size_t& at)
{
    std::string bytes;
    EXPECT_EQ(text[at], '"');
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] != '\\') {
            bytes += text[at];
            continue;
        }
        const char e = text[++at];
        if (e != 'u') {
            bytes += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            continue;
        }
        const unsigned code = static_cast<unsigned>(std::stoul(text.substr(at + 1, 4), nullptr, 16));
        at += 4;
        if (code < 0x80) {
            bytes += static_cast<char>(code);
        } else if (code < 0x800) {
            bytes += static_cast<char>(0xC0 | code >> 6);
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            bytes += static_cast<char>(0xE0 | code >> 12);
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    ++at;
    return bytes;
}

int paletteIndex(unsigned consoleColour)
{
    const unsigned ansi = ((consoleColour & 4) ? 1 : 0) | (consoleColour & 2) | ((consoleColour & 1) ? 4 : 0);
    return static_cast<int>(ansi + ((consoleColour & 8) ? 8 : 0));
}

class CastTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir_ / "data2");
        // Rows of 120 ms: bars, letterbox, side band (noise), flash and blurs, a scene
        // parameter, rotozoomer, tunnel, then the end.
        xm::Module m;
        m.withInstrument = true;
        xm::Pattern p(16, 2);
        p.note(0, 0, 49);
        p.z(0, 1, 0x01).z(2, 1, 0x91).z(3, 1, 0x81).z(4, 0, 0x4F).z(4, 1, 0x11).z(6, 1, 0x02).z(7, 1, 0x92)
            .z(9, 1, 0x00).z(11, 1, 0x13).z(12, 1, 0xFF);
        m.patterns.push_back(p);
        m.orders = {0};
        xm::saveXm(dir_ / "data2" / "velq4.xm", m);
    }
    int capture(const std::string& options)
    {
        const std::string command = "cd '" + dir_.string() + "' && SOURCE_DATE_EPOCH=1700000000 '" VELQ_BINARY_DIR
                                    "/velq13' --capture out --cast " + options + " >stdout.txt 2>stderr.txt";
        return std::system(command.c_str());
    }
    // The frames of cells.bin.
    std::vector<CellBuffer> capturedFrames() const
    {
        const std::string bytes = readFile(dir_ / "out" / "cells.bin");
        std::vector<CellBuffer> frames(bytes.size() / 8000);
        for (std::size_t f = 0; f < frames.size(); ++f)
            for (std::size_t i = 0; i < consoleCells; ++i) {
                frames[f][i].character = static_cast<std::uint8_t>(bytes[f * 8000 + 2 * i]);
                frames[f][i].attributes = static_cast<std::uint8_t>(bytes[f * 8000 + 2 * i + 1]);
            }
        return frames;
    }

    TempDir scratch_{"velq-cast-"};
    fs::path dir_ = scratch_.path();
};

TEST_F(CastTest, ReplayDrawsEveryCapturedFrame)
{
    ASSERT_EQ(capture("--fps 25"), 0) << readFile(dir_ / "stderr.txt");
    const std::vector<CellBuffer> frames = capturedFrames();
    ASSERT_EQ(frames.size(), 37u); // 0 to 1.44 s, the end command taken in the last
    std::istringstream cast(readFile(dir_ / "out" / "show.cast"));
    std::string line;
    std::getline(cast, line);
    EXPECT_EQ(line.rfind(R"({"version": 2, "width": 80, "height": 50, "timestamp": 1700000000, )"
                         R"("title": "VELQ13 - alt+enter=fullscreen", "theme": )", 0), 0u) << line;
    std::getline(cast, line);
    EXPECT_EQ(line, R"([0.000, "o", "\u001b[?25l"])") << "the cursor is hidden first";

    const std::unique_ptr<VTerm, void (*)(VTerm*)> vt(vterm_new(consoleRows, consoleColumns), vterm_free);
    vterm_set_utf8(vt.get(), 1);
    VTermScreen* screen = vterm_obtain_screen(vt.get());
    vterm_screen_reset(screen, 1);
    std::size_t frame = 0;
    for (; std::getline(cast, line) && frame < frames.size(); ++frame) {
        // [seconds, "o", "bytes"]: the frame's own time, 40 ms apart at 25 frames a second.
        char time[48];
        std::snprintf(time, sizeof time, "[%zu.%03zu, \"o\", ", frame * 40 / 1000, frame * 40 % 1000);
        ASSERT_EQ(line.rfind(time, 0), 0u) << line.substr(0, 24);
        std::size_t at = std::string(time).size();
        const std::string bytes = jsonString(line, at);
        EXPECT_EQ(line.substr(at), "]");
        vterm_input_write(vt.get(), bytes.data(), bytes.size());

        // Glyph and background always, the foreground where a glyph shows.
        int mismatches = 0;
        for (int row = 0; row < consoleRows; ++row)
            for (int column = 0; column < consoleColumns; ++column) {
                // A blank, or a glyph in its own background colour, shows the background only.
                const Cell want = visibleCell(frames[frame][static_cast<std::size_t>(row * consoleColumns + column)]);
                VTermScreenCell got{};
                vterm_screen_get_cell(screen, VTermPos{row, column}, &got);
                const unsigned fg = want.attributes & 15, bg = want.attributes >> 4;
                const bool blank = want.character == blankGlyph;
                const std::uint32_t shown = got.chars[0] ? got.chars[0] : ' '; // an erased cell is a space
                bool same = shown == want.character && VTERM_COLOR_IS_INDEXED(&got.bg) &&
                            got.bg.indexed.idx == paletteIndex(bg);
                if (!blank)
                    same = same && VTERM_COLOR_IS_INDEXED(&got.fg) && got.fg.indexed.idx == paletteIndex(fg);
                if (!same && ++mismatches <= 3)
                    ADD_FAILURE() << "frame " << frame << " cell " << column << "," << row;
            }
        ASSERT_EQ(mismatches, 0) << "frame " << frame;
    }
    EXPECT_EQ(frame, frames.size());
    // One closing event at the last frame's time, and nothing after it.
    EXPECT_EQ(line.rfind("[1.440, \"o\", ", 0), 0u) << line;
    EXPECT_FALSE(std::getline(cast, line)) << line;
}

TEST_F(CastTest, AsciinemaReadsBackTheTerminalBytes)
{
    if (std::system("command -v asciinema >/dev/null && command -v script >/dev/null") != 0)
        GTEST_SKIP() << "asciinema (scripts/install-deps.sh installs it) or script not found";
    ASSERT_EQ(capture("--start 0.3"), 0) << readFile(dir_ / "stderr.txt");
    // What the terminal console writes for these frames on an 80x50 terminal.
    TerminalEncoder encoder;
    std::string expected, frame;
    for (const CellBuffer& cells : capturedFrames()) {
        encoder.encode(cells, consoleColumns, consoleRows, frame);
        expected += frame;
    }
    ASSERT_FALSE(expected.empty());
    // Between the event that hides the cursor and the one that gives the terminal back.
    expected = "\x1b[?25l" + expected + "\x1b[0m\x1b[50H\r\n\x1b[?25h";
    // asciinema wants a terminal even to print: script gives it one.
    const std::string command = "cd '" + dir_.string() +
                                "' && script -qec 'asciinema cat out/show.cast > replayed.bin' /dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(readFile(dir_ / "replayed.bin") == expected);
}

// The recording as a player sees it: in the colours of the window, whatever the player's
// own theme, and a terminal left as it was found: cursor shown, default colours, below the
// picture.
TEST(CastWriterTest, ReplayShowsTheWindowsColoursAndEndsClean)
{
    TempDir folder("velq-cast-");
    const std::string path = folder.file("show.cast");
    std::string problem;
    auto writer = CastWriter::open(path, "title", 0, problem);
    ASSERT_TRUE(writer) << problem;
    // Every colour as a foreground and as a background, and the cursor left inside the picture.
    CellBuffer cells{};
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = Cell{static_cast<std::uint16_t>('8'), static_cast<std::uint16_t>((i % 16) | ((i / 16 % 16) << 4))};
    writer->writeFrame(cells, 0);
    cells[consoleCells / 2].character = '/';
    writer->writeFrame(cells, 40);
    ASSERT_TRUE(writer->finish(problem)) << problem;

    std::istringstream cast(readFile(path));
    std::string line;
    std::getline(cast, line);
    // "palette": "#rrggbb:...": 16 colours, terminal colour n the n-th.
    const std::size_t at = line.find(R"("palette": ")");
    ASSERT_NE(at, std::string::npos) << line;
    std::vector<Rgb> theme;
    for (std::size_t p = at + 12; theme.size() < 16 && p + 7 <= line.size(); p += 8) {
        ASSERT_EQ(line[p], '#') << line.substr(p);
        const unsigned long rgb = std::stoul(line.substr(p + 1, 6), nullptr, 16);
        theme.push_back(Rgb{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb)});
    }
    ASSERT_EQ(theme.size(), 16u);
    EXPECT_EQ(line.substr(at + 12 + 16 * 8 - 1, 3), "\"}}");
    EXPECT_NE(line.find(R"("theme": {"fg": "#c0c0c0", "bg": "#000000", )"), std::string::npos) << line;

    const std::unique_ptr<VTerm, void (*)(VTerm*)> vt(vterm_new(consoleRows, consoleColumns), vterm_free);
    vterm_set_utf8(vt.get(), 1);
    VTermScreen* screen = vterm_obtain_screen(vt.get());
    VTermScreenCallbacks callbacks{};
    bool cursorVisible = true;
    callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) *static_cast<bool*>(user) = value->boolean != 0;
        return 1;
    };
    vterm_screen_set_callbacks(screen, &callbacks, &cursorVisible);
    vterm_screen_reset(screen, 1);
    std::vector<bool> visibleAfterEvent;
    while (std::getline(cast, line)) {
        std::size_t quote = line.find(", \"o\", ") + 7;
        const std::string bytes = jsonString(line, quote);
        vterm_input_write(vt.get(), bytes.data(), bytes.size());
        visibleAfterEvent.push_back(cursorVisible);
    }
    ASSERT_EQ(visibleAfterEvent.size(), 4u) << "start, two frames, end";
    EXPECT_FALSE(visibleAfterEvent[0] || visibleAfterEvent[1] || visibleAfterEvent[2]) << "no cursor during the frames";
    EXPECT_TRUE(visibleAfterEvent[3]) << "the cursor is shown again at the end";

    VTermState* state = vterm_obtain_state(vt.get());
    VTermValue value{};
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&value.color));
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&value.color));
    VTermPos cursor{};
    vterm_state_get_cursorpos(state, &cursor);
    EXPECT_EQ(cursor.row, consoleRows - 1);
    EXPECT_EQ(cursor.col, 0);
    // The picture went up one line for the line below it; its colours are the window's.
    int wrong = 0;
    for (int row = 0; row + 1 < consoleRows; ++row)
        for (int column = 0; column < consoleColumns; ++column) {
            // A glyph in its own background colour is sent as a blank, whose foreground is free.
            const Cell want = visibleCell(cells[static_cast<std::size_t>((row + 1) * consoleColumns + column)]);
            VTermScreenCell got{};
            vterm_screen_get_cell(screen, VTermPos{row, column}, &got);
            bool same = VTERM_COLOR_IS_INDEXED(&got.bg) && theme[got.bg.indexed.idx] == consolePalette[want.attributes >> 4];
            if (want.character != blankGlyph)
                same = same && VTERM_COLOR_IS_INDEXED(&got.fg) && theme[got.fg.indexed.idx] == consolePalette[want.attributes & 15];
            if (!same && ++wrong <= 3) ADD_FAILURE() << "cell " << column << "," << row;
        }
}

} // namespace
} // namespace velq
