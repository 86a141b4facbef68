// The window console: placement of the picture, what the renderer shows against the glyph
// renderer, keys (Esc, closing, Alt+Enter, ignored keys), the no-display fallback, and the real
// program under Xvfb with a screenshot and a synthetic Esc.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <unistd.h>

#include "decoded_picture.h"
#include "display/glyph_renderer.h"
#include "display/window.h"
#include "process_helpers.h"
#include "shell/clock.h"
#include "shell/show_session.h"
#include "sync/director.h"

namespace {

using namespace velq;
namespace fs = std::filesystem;

TEST(WindowTest, PictureFillsTheOutputAt16To10Centred)
{
    struct Case {
        int width, height;
        PictureRect want;
        int wholeScale, repeatScale;
    };
    const Case cases[] = {
        {640, 400, {0, 0, 640, 400}, 1, 1},
        {1280, 800, {0, 0, 1280, 800}, 2, 2},        // whole scales are drawn by pixel repetition
        {1920, 1200, {0, 0, 1920, 1200}, 3, 3},
        {1024, 768, {0, 64, 1024, 640}, 0, 2},       // the width decides: 1.6
        {1366, 768, {68, 0, 1229, 768}, 0, 2},       // the height decides: 1228.8 rounds to 1229
        {1920, 1080, {96, 0, 1728, 1080}, 0, 3},     // 2.7
        {2560, 1440, {128, 0, 2304, 1440}, 0, 4},    // 3.6
        {3840, 2160, {192, 0, 3456, 2160}, 0, 6},    // 5.4
        {1400, 800, {60, 0, 1280, 800}, 2, 2},       // whole by chance, centred
        {800, 2000, {0, 750, 800, 500}, 0, 2},       // tall
        {320, 400, {0, 100, 320, 200}, 0, 1},        // smaller than the picture: shrunk
        {640, 100, {240, 0, 160, 100}, 0, 1},
        {0, 0, {0, 0, 1, 1}, 0, 1},                  // an output of no size still gets 1x1
    };
    for (const Case& c : cases) {
        const PictureRect fit = fitPicture(c.width, c.height);
        EXPECT_EQ(fit, c.want) << c.width << "x" << c.height;
        EXPECT_EQ(pixelScale(fit), c.wholeScale) << c.width << "x" << c.height;
        EXPECT_EQ(drawScale(fit), c.repeatScale) << c.width << "x" << c.height;
    }
}

// The window draws the cells; the canvas beside them is not looked at.
const std::array<Pixel, canvasPixels> noPixels{};

// Sets an environment variable for the scope of a test and puts the old value back.
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvScope()
    {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A window on SDL's offscreen driver: no display needed, and the renderer can be read back.
class OffscreenWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string problem;
        window_ = WindowConsole::open(problem);
        if (!window_) GTEST_SKIP() << "SDL's offscreen video driver is not available: " << problem;
        window_->setTitle("VELQ13 - alt+enter=fullscreen");
        // Windowed: the offscreen driver does not resize its drawing surface for full screen
        // (the X11 test below covers full screen).
        window_->configure(consoleColumns, consoleRows, false);
    }

    static void pushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE)
    {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = key;
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    }

    // The output must be the glyph renderer's picture of the cells, placed by fitPicture and
    // scaled by pixel repetition, with black all around.
    void expectShows(const CellBuffer& cells)
    {
        std::vector<std::uint8_t> out;
        int width = 0, height = 0;
        ASSERT_TRUE(window_->readBack(out, width, height));
        auto image = std::make_unique<CellImage>();
        renderCells(cells, *image);
        const PictureRect fit = fitPicture(width, height);
        const int scale = fit.width / cellImageWidth;
        ASSERT_GE(scale, 1);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* got = &out[(static_cast<std::size_t>(y) * width + x) * 3];
                const bool inside = x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
                static constexpr std::uint8_t black[3] = {0, 0, 0};
                const std::uint8_t* want =
                    inside ? &(*image)[static_cast<std::size_t>((y - fit.y) / scale) * cellImageStride +
                                       (x - fit.x) / scale * 3]
                           : black;
                if (std::memcmp(got, want, 3) != 0 && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " of " << width << "x" << height;
            }
        EXPECT_EQ(wrong, 0);
    }

    EnvScope driver_{"SDL_VIDEODRIVER", "offscreen"};
    // SDL's own software renderer: the GL drivers keep memory past their unloading, which
    // LeakSanitizer reports; the X11 test below runs the GL renderer.
    EnvScope renderer_{"SDL_RENDER_DRIVER", "software"};
    EnvScope framebuffer_{"SDL_FRAMEBUFFER_ACCELERATION", "0"};
    EnvScope chart_{"VELQ_WINDOW_CHART", nullptr};
    std::unique_ptr<WindowConsole> window_;
};

TEST_F(OffscreenWindow, ShowsTheCellsAsTheGlyphRendererDrawsThem)
{
    const CellBuffer chart = glyphChartCells();
    CellBuffer other{};
    for (int n = 0; n < consoleCells; ++n) other[n] = {glyphTable[(n * 7) % 16], static_cast<std::uint16_t>((n * 13) & 255)};
    // Codes without a glyph of their own (the box), and bits above those drawn, in both fields.
    CellBuffer anyCodes{};
    for (int n = 0; n < consoleCells; ++n)
        anyCodes[n] = {static_cast<std::uint16_t>(n * 40503u), static_cast<std::uint16_t>(n * 7919u)};
    for (const CellBuffer* cells : std::array<const CellBuffer*, 4>{&chart, &other, &anyCodes, &chart}) {
        ASSERT_TRUE(window_->present(*cells, ConstCanvasView(noPixels)));
        expectShows(*cells);
    }
}

TEST_F(OffscreenWindow, EscAndClosingReadAsEscOtherKeysAreKeysAndAltEnterTogglesFullScreen)
{
    EXPECT_FALSE(window_->keyWaiting());

    pushKey(SDLK_LSHIFT); // a modifier alone is no key press
    EXPECT_FALSE(window_->keyWaiting());

    const bool full = window_->fullScreen();
    pushKey(SDLK_RETURN, KMOD_LALT);
    EXPECT_FALSE(window_->keyWaiting()) << "Alt+Enter is not a key for the show";
    EXPECT_NE(window_->fullScreen(), full);
    pushKey(SDLK_KP_ENTER, KMOD_RALT);
    EXPECT_FALSE(window_->keyWaiting());
    EXPECT_EQ(window_->fullScreen(), full);

    pushKey(SDLK_a);
    pushKey(SDLK_RETURN);
    pushKey(SDLK_UP);
    pushKey(SDLK_ESCAPE);
    ASSERT_TRUE(window_->keyWaiting());
    EXPECT_EQ(window_->readKey(), 'a');
    EXPECT_EQ(window_->readKey(), '\r');
    EXPECT_EQ(window_->readKey(), keyOther);
    EXPECT_EQ(window_->readKey(), keyEscape);
    EXPECT_FALSE(window_->keyWaiting());

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(window_->readKey(), keyEscape) << "closing the window ends the show";

    // A flood of keys never pushes Esc out.
    for (int i = 0; i < 40; ++i) pushKey(SDLK_x);
    pushKey(SDLK_ESCAPE);
    int last = 0;
    while (window_->keyWaiting()) last = window_->readKey();
    EXPECT_EQ(last, keyEscape);
}

TEST_F(OffscreenWindow, ChartVariableShowsTheFixedChartWhateverTheShowDraws)
{
    window_.reset();
    EnvScope chart("VELQ_WINDOW_CHART", "1");
    std::string problem;
    window_ = WindowConsole::open(problem);
    ASSERT_TRUE(window_) << problem;
    window_->configure(consoleColumns, consoleRows, false);
    EXPECT_FALSE(window_->fullScreen());
    const CellBuffer blank{};
    window_->present(blank, ConstCanvasView(noPixels));
    expectShows(glyphChartCells());
}

// Between two whole scales the picture still fills its 16:10 rectangle, and stays crisp: every
// pixel is a mix of the glyph pixels around its place only, and most are exactly the glyph
// pixel they fall on (a linear stretch of the 640x400 picture blurs far more of them).
TEST_F(OffscreenWindow, BetweenWholeScalesThePictureFillsTheOutputAndStaysCrisp)
{
    window_->configure(125, 78, false); // a 1000x624 window: scale 1.56
    const CellBuffer chart = glyphChartCells();
    ASSERT_TRUE(window_->present(chart, ConstCanvasView(noPixels)));
    std::vector<std::uint8_t> out;
    int width = 0, height = 0;
    ASSERT_TRUE(window_->readBack(out, width, height));
    ASSERT_EQ(width, 1000) << "the offscreen driver did not resize its surface";
    ASSERT_EQ(height, 624);
    const PictureRect fit = fitPicture(width, height);
    ASSERT_EQ(fit, (PictureRect{1, 0, 998, 624}));
    auto image = std::make_unique<CellImage>();
    renderCells(chart, *image);
    auto source = [&](int x, int y, int channel) {
        x = std::clamp(x, 0, cellImageWidth - 1);
        y = std::clamp(y, 0, cellImageHeight - 1);
        return int{(*image)[static_cast<std::size_t>(y) * cellImageStride + static_cast<std::size_t>(x) * 3 + channel]};
    };
    int exact = 0, outside = 0, foreign = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* got = &out[(static_cast<std::size_t>(y) * width + x) * 3];
            if (x < fit.x || x >= fit.x + fit.width || y < fit.y || y >= fit.y + fit.height) {
                outside += got[0] != 0 || got[1] != 0 || got[2] != 0;
                continue;
            }
            const int sx = (x - fit.x) * cellImageWidth / fit.width, sy = (y - fit.y) * cellImageHeight / fit.height;
            bool same = true, within = true;
            for (int channel = 0; channel < 3; ++channel) {
                int low = 255, high = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        low = std::min(low, source(sx + dx, sy + dy, channel));
                        high = std::max(high, source(sx + dx, sy + dy, channel));
                    }
                within = within && got[channel] + 2 >= low && got[channel] <= high + 2;
                same = same && got[channel] == source(sx, sy, channel);
            }
            exact += same;
            foreign += !within;
        }
    EXPECT_EQ(outside, 0) << "pixels outside the picture that are not black";
    EXPECT_EQ(foreign, 0) << "pixels that mix colours from beyond their neighbours";
    EXPECT_GE(exact * 100 / (fit.width * fit.height), 70) << "share of pixels exactly as the glyph pixel they fall on";
}

// After a drawing that could not be read, the key wait reads the window's keys: an ordinary
// key goes on to the next row, Esc ends start-up there, with nothing more loaded.
TEST_F(OffscreenWindow, KeyWaitAfterAMissingDrawingReadsTheWindowsKeys)
{
    const fs::path previous = fs::current_path();
    TempDir dir("velq-window-");
    fs::create_directory(dir.path() / "data2"); // no file at all: every row is missing
    fs::current_path(dir.path());
    quitFlag = 0;
    // Typed once the program waits (keys waiting between rows are read for Esc and dropped).
    std::thread typist([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        pushKey(SDLK_a);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        pushKey(SDLK_ESCAPE);
    });
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    {
        VirtualClock noPreview(50);
        const ShowSession session(*window_, std::nullopt, noPreview);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string errors = testing::internal::GetCapturedStderr();
    typist.join();
    fs::current_path(previous);
    EXPECT_EQ(quitFlag, 1) << "Esc at the key wait ends the program";
    quitFlag = 0;
    EXPECT_NE(errors.find("text.gml"), std::string::npos) << errors;
    EXPECT_NE(errors.find("mode.gml"), std::string::npos) << "an ordinary key goes on\n" << errors;
    EXPECT_EQ(errors.find("demo.gml"), std::string::npos) << "loading went on after Esc\n" << errors;
    EXPECT_GE(took, std::chrono::milliseconds(700)) << "the program did not wait for the keys";
}

// A captured PNG frame is what the window shows for the same cells, pixel for pixel.
TEST_F(OffscreenWindow, CapturedPngFramesMatchTheWindow)
{
    TempDir dir("velq-window-");
    const fs::path capture = dir.path() / "capture";
    const std::string command = "cd '" VELQ_BINARY_DIR "' && ./velq13 --capture '" + capture.string() +
                                "' --png --seconds 0.3 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string cells = readFile(capture / "cells.bin");
    const std::size_t frameBytes = consoleCells * 2;
    ASSERT_GE(cells.size(), 2 * frameBytes);
    const std::size_t frames = cells.size() / frameBytes;
    for (const std::size_t frame : {std::size_t{0}, frames - 1}) {
        CellBuffer buffer{};
        for (int n = 0; n < consoleCells; ++n) {
            buffer[n].character = static_cast<unsigned char>(cells[frame * frameBytes + n * 2]);
            buffer[n].attributes = static_cast<unsigned char>(cells[frame * frameBytes + n * 2 + 1]);
        }
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06zu.png", frame);
        const DecodedPicture png = decodePicture(capture / name, 3);
        ASSERT_TRUE(png) << png.error;
        ASSERT_EQ(png.width, cellImageWidth);
        ASSERT_EQ(png.height, cellImageHeight);

        ASSERT_TRUE(window_->present(buffer, ConstCanvasView(noPixels)));
        std::vector<std::uint8_t> shown;
        int shownWidth = 0, shownHeight = 0;
        ASSERT_TRUE(window_->readBack(shown, shownWidth, shownHeight));
        const PictureRect fit = fitPicture(shownWidth, shownHeight);
        ASSERT_EQ(fit.width, cellImageWidth) << "the window is drawn at scale 1 here";
        int wrong = 0;
        for (int y = 0; y < png.height; ++y)
            wrong += std::memcmp(&shown[(static_cast<std::size_t>(y + fit.y) * shownWidth + fit.x) * 3],
                                 &png.pixels[static_cast<std::size_t>(y) * cellImageStride], cellImageStride) != 0;
        EXPECT_EQ(wrong, 0) << name << ": rows that differ";
    }
}

// Before anything else starts: one line, a failure status, and the show never begins.
TEST(WindowTest, WithoutADisplayTheProgramSaysSoAndFails)
{
    TempDir dir("velq-window-");
    const std::string program = VELQ_BINARY_DIR "/velq13";
    // Each run and what its line names: the variables, or the display that was tried.
    const std::pair<std::string, const char*> runs[] = {
        {"env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" + program + "' --window --mute", "DISPLAY"},
        {"env SDL_VIDEODRIVER=no-such-driver '" + program + "' --window --mute", "SDL_VIDEODRIVER=no-such-driver"},
        // A display that does not answer: SDL falls back to a driver nobody sees, which is no
        // display either (the time limit catches a show played invisibly).
        {"env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=:4097 timeout 20 '" + program + "' --window --mute", "DISPLAY=:4097"},
    };
    for (const auto& [run, named] : runs) {
        // Leak checks off: a failed SDL video start leaves D-Bus's own allocations behind, which
        // a sanitizer build would report as ours.
        const std::string status = commandOutput("cd '" + dir.path().string() + "' && ASAN_OPTIONS=detect_leaks=0 " +
                                                 run + " >out.txt 2>err.txt </dev/null; echo $?");
        EXPECT_EQ(status, "1\n") << run;
        const std::string err = readFile(dir.path() / "err.txt");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("--window"), std::string::npos) << err;
        EXPECT_NE(err.find(named), std::string::npos) << err;
        EXPECT_EQ(readFile(dir.path() / "out.txt"), "") << run;
    }
}

// Reads a binary PPM (P6, maxval 255) as written by ImageMagick.
bool readPpm(const fs::path& path, std::vector<std::uint8_t>& rgb, int& width, int& height)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    if (!(in >> magic >> width >> height >> maxval) || magic != "P6" || maxval != 255) return false;
    in.get();
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size())));
}

// The real program on a virtual X screen under a small window manager (full screen is the
// window manager's business): the screenshot must be the chart's PNG filling the 1280x800
// screen at scale 2, pixel for pixel; Alt+Enter leaves full screen and returns to it; an ignored key must not end the show,
// a synthetic Esc must.
TEST(WindowTest, ProgramUnderXvfbShowsTheCellsFullScreenAndEndsOnEsc)
{
    if (std::system("command -v xvfb-run >/dev/null") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    for (const char* tool : {"xdotool", "import", "compare", "evilwm", "xprop"})
        if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0)
            GTEST_SKIP() << tool << " is not installed";
    TempDir dir("velq-window-");
    const fs::path d = dir.path();
    std::string problem;
    ASSERT_TRUE(writeCellsPng((d / "chart.png").string(), glyphChartCells(), problem)) << problem;
    ASSERT_EQ(std::system(("convert '" + (d / "chart.png").string() + "' -sample 200% '" + (d / "chart2.png").string() + "'").c_str()), 0);
    // The generated data set: without it every missing asset is reported on standard error.
    std::ofstream(d / "run.sh") << R"sh(
cd "$1"
ln -s ")sh" VELQ_BINARY_DIR R"sh(/data2" data2
# The GL and D-Bus libraries SDL loads keep memory past exit; leaks are checked in-process.
export ASAN_OPTIONS=detect_leaks=0
evilwm -fn fixed >/dev/null 2>&1 &
# SDL looks for the window manager once, when video starts, and believes it there only when the
# root names a check window that names itself. Seen half set up, SDL takes the screen for one
# without a window manager and forces the input focus onto a window evilwm has not framed yet,
# which X answers with BadMatch. So wait for both halves (a loaded machine may take a while).
wm_ready() {
  wm=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
  [ -n "$wm" ] && [ "$(xprop -id "$wm" _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')" = "$wm" ]
}
for i in $(seq 300); do wm_ready && break; sleep 0.1; done
wm_ready || { echo "evilwm did not start" > no-wm.txt; exit; }
VELQ_WINDOW_CHART=1 ")sh" VELQ_BINARY_DIR R"sh(/velq13" --window --mute >out.txt 2>err.txt </dev/null &
show=$!
id=$(timeout 10 xdotool search --sync --name 'VELQ13 - alt\+enter=fullscreen' | head -n 1)
state() { xprop -id "$id" _NET_WM_STATE | grep -c _NET_WM_STATE_FULLSCREEN; }
# Wait until the screen shows the chart where the full-screen picture belongs.
for i in $(seq 50); do
  import -window root -depth 8 shot.ppm
  [ "$(compare -metric AE shot.ppm chart2.png null: 2>&1)" = 0 ] && break
  sleep 0.2
done
# A loaded machine (or a sanitizer build) may take a while to switch: wait up to 20 s for the
# state, then record it.
expect_state() { for i in $(seq 200); do [ "$(state)" = "$1" ] && break; sleep 0.1; done; state > "$2"; }
expect_state 1 full-at-start.txt
xdotool key alt+Return
expect_state 0 full-after-toggle.txt
xdotool key alt+Return
expect_state 1 full-after-second-toggle.txt
xdotool key a
sleep 0.5
kill -0 $show 2>/dev/null && echo running > after-a.txt
xdotool key Escape
for i in $(seq 100); do kill -0 $show 2>/dev/null || break; sleep 0.1; done
kill -0 $show 2>/dev/null && { echo "Esc did not end the show" > stuck.txt; kill $show; }
wait $show
echo $? > status.txt
)sh";
    const std::string command = "timeout 120 xvfb-run -a -s '-screen 0 1280x800x24' sh '" + (d / "run.sh").string() +
                                "' '" + d.string() + "' >/dev/null 2>&1";
    std::system(command.c_str());

    ASSERT_FALSE(fs::exists(d / "no-wm.txt")) << "the window manager never came up on the virtual screen";
    EXPECT_EQ(readFile(d / "full-at-start.txt"), "1\n") << "the show starts in full screen";
    EXPECT_EQ(readFile(d / "full-after-toggle.txt"), "0\n") << "Alt+Enter goes to a window";
    EXPECT_EQ(readFile(d / "full-after-second-toggle.txt"), "1\n") << "Alt+Enter goes back to full screen";
    EXPECT_EQ(readFile(d / "after-a.txt"), "running\n") << "an ordinary key ended the show";
    EXPECT_FALSE(fs::exists(d / "stuck.txt")) << "Esc did not end the show";
    EXPECT_EQ(readFile(d / "status.txt"), "0\n");
    EXPECT_EQ(readFile(d / "err.txt"), "");

    std::vector<std::uint8_t> shot;
    int width = 0, height = 0;
    ASSERT_TRUE(readPpm(d / "shot.ppm", shot, width, height));
    ASSERT_EQ(width, 1280);
    ASSERT_EQ(height, 800);
    auto image = std::make_unique<CellImage>();
    renderCells(glyphChartCells(), *image);
    const PictureRect fit = fitPicture(width, height);
    ASSERT_EQ(pixelScale(fit), 2);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
            static constexpr std::uint8_t black[3] = {0, 0, 0};
            const std::uint8_t* want =
                inside ? &(*image)[static_cast<std::size_t>(y - fit.y) / 2 * cellImageStride + (x - fit.x) / 2 * 3] : black;
            if (std::memcmp(&shot[(static_cast<std::size_t>(y) * width + x) * 3], want, 3) != 0 && ++wrong <= 5)
                ADD_FAILURE() << "screen pixel " << x << "," << y;
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace
