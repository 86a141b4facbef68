#include "display/window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <SDL.h>

#include "display/termination.h"

namespace velq {

namespace {

bool haveEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// The display the environment names, for a line saying it could not be used: "DISPLAY=:1",
// "WAYLAND_DISPLAY=wayland-0", "SDL_VIDEODRIVER=kmsdrm", those set, comma-separated.
std::string namedDisplay()
{
    std::string named;
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!haveEnv(name)) continue;
        if (!named.empty()) named += ", ";
        named += std::string(name) + "=" + std::getenv(name);
    }
    return named;
}

// Keys that are only modifiers are not key presses of their own, as on a text console.
bool modifierOnly(SDL_Keycode key)
{
    switch (key) {
    case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LALT:
    case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK: case SDLK_MODE:
        return true;
    default:
        return false;
    }
}

// SDL's stand-ins for a display: nothing is seen. SDL falls back to them when the display it
// was given does not answer, so they are used only when SDL_VIDEODRIVER names them.
bool invisibleDriver(const char* driver)
{
    return SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0;
}

// Whether SDL_VIDEODRIVER (one name or a comma-separated list) names the driver.
bool driverAsked(const char* driver)
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!asked || !driver) return false;
    std::string_view list = asked;
    const std::size_t length = std::string_view(driver).size();
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        if (comma == length && SDL_strncasecmp(list.data(), driver, length) == 0) return true;
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return false;
}

constexpr std::uint32_t fullScreenFlags = SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP;

} // namespace

PictureRect fitPicture(int outputWidth, int outputHeight)
{
    outputWidth = std::max(outputWidth, 1);
    outputHeight = std::max(outputHeight, 1);
    int width = outputWidth, height = outputHeight;
    // The side that runs out first decides; the other is rounded to the nearest pixel, which
    // never exceeds the output since the exact value does not.
    if (outputWidth * cellImageHeight <= outputHeight * cellImageWidth)
        height = std::max(1, (outputWidth * cellImageHeight + cellImageWidth / 2) / cellImageWidth);
    else
        width = std::max(1, (outputHeight * cellImageWidth + cellImageHeight / 2) / cellImageHeight);
    return {(outputWidth - width) / 2, (outputHeight - height) / 2, width, height};
}

int pixelScale(const PictureRect& fit)
{
    const int scale = std::max(1, (fit.width + cellImageWidth - 1) / cellImageWidth);
    return fit.width == cellImageWidth * scale && fit.height == cellImageHeight * scale ? scale : 0;
}

int drawScale(const PictureRect& fit)
{
    return std::max(1, (fit.width + cellImageWidth - 1) / cellImageWidth);
}

std::unique_ptr<WindowConsole> WindowConsole::open(std::string& problem)
{
    // An explicit SDL_VIDEODRIVER (kmsdrm on a bare console, offscreen) needs neither variable.
    if (!haveEnv("SDL_VIDEODRIVER") && !haveEnv("DISPLAY") && !haveEnv("WAYLAND_DISPLAY")) {
        problem = "--window needs a display, but neither DISPLAY nor WAYLAND_DISPLAY is set";
        return nullptr;
    }
    // Only the display systems named by the environment: SDL would otherwise go on to probe
    // the others (Wayland complains on standard error) and end on a driver nobody sees.
    if (!haveEnv("SDL_VIDEODRIVER")) {
        const bool x11 = haveEnv("DISPLAY"), wayland = haveEnv("WAYLAND_DISPLAY");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
    }
    // Ctrl-C and SIGTERM stay with the show's own handlers, which end it like Esc.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");

    auto console = std::make_unique<WindowConsole>(Token{});
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        problem = "--window cannot start SDL video on " + namedDisplay() + ": " + SDL_GetError();
        return nullptr;
    }
    console->videoStarted_ = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (invisibleDriver(driver) && !driverAsked(driver))) {
        problem = "--window found no display it can show on at " + namedDisplay() + " (SDL fell back to its \"" +
                  std::string(driver ? driver : "none") + "\" video driver); check DISPLAY or WAYLAND_DISPLAY";
        return nullptr;
    }
    console->window_ = SDL_CreateWindow("velq13", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, cellImageWidth,
                                        cellImageHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (console->window_) {
        console->renderer_ = SDL_CreateRenderer(console->window_, -1, 0);
        if (!console->renderer_) console->renderer_ = SDL_CreateRenderer(console->window_, -1, SDL_RENDERER_SOFTWARE);
        // Vsync only where the display really has it: SDL would imitate it on the software
        // renderer with sleeps, which is the show's own pacing to decide.
        SDL_RendererInfo info{};
        if (console->renderer_ && SDL_GetRendererInfo(console->renderer_, &info) == 0 &&
            (info.flags & SDL_RENDERER_ACCELERATED) != 0)
            SDL_RenderSetVSync(console->renderer_, 1);
    }
    if (console->renderer_) console->createTexture();
    if (!console->texture_) {
        problem = std::string("--window cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    SDL_StopTextInput(); // keys are read as key presses, never composed into text
    console->chart_ = haveEnv("VELQ_WINDOW_CHART");
    if (console->chart_) console->chartCells_ = glyphChartCells();
    return console;
}

WindowConsole::~WindowConsole()
{
    if (upscaled_) SDL_DestroyTexture(upscaled_);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    // Only video: the music player may be using SDL's audio.
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowConsole::setTitle(const char* title)
{
    SDL_SetWindowTitle(window_, title);
}

void WindowConsole::configure(int width, int height, bool fullScreen)
{
    // The window when not full screen: the cells at the largest whole scale the desktop holds.
    const int pictureWidth = std::max(width, 1) * glyphWidth, pictureHeight = std::max(height, 1) * glyphHeight;
    int scale = 1;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &usable) == 0)
        scale = std::max(1, std::min(usable.w / pictureWidth, usable.h / pictureHeight));
    windowWidth_ = pictureWidth * scale;
    windowHeight_ = pictureHeight * scale;
    SDL_SetWindowSize(window_, windowWidth_, windowHeight_);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    show();
    // Asked of the window manager once the window is mapped; where there is no full screen the
    // request is simply not met and the show runs in the window.
    if (fullScreen) SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void WindowConsole::show()
{
    if (shown_) return;
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    shown_ = true;
}

bool WindowConsole::fullScreen() const
{
    return (SDL_GetWindowFlags(window_) & fullScreenFlags) != 0;
}

void WindowConsole::toggleFullScreen()
{
    if (fullScreen()) {
        SDL_SetWindowFullscreen(window_, 0);
        SDL_SetWindowSize(window_, windowWidth_, windowHeight_);
    } else {
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
}

void WindowConsole::createTexture()
{
    // The renderer lists its own texture formats first; one with eight bits a channel in a
    // 32-bit texel is uploaded as it is written, where SDL would convert 24-bit RGB every frame.
    SDL_RendererInfo info{};
    std::uint32_t format = SDL_PIXELFORMAT_UNKNOWN;
    if (SDL_GetRendererInfo(renderer_, &info) == 0)
        for (std::uint32_t i = 0; i < info.num_texture_formats && format == SDL_PIXELFORMAT_UNKNOWN; ++i)
            if (SDL_PIXELTYPE(info.texture_formats[i]) == SDL_PIXELTYPE_PACKED32 &&
                SDL_PIXELLAYOUT(info.texture_formats[i]) == SDL_PACKEDLAYOUT_8888)
                format = info.texture_formats[i];
    SDL_PixelFormat* layout = format != SDL_PIXELFORMAT_UNKNOWN ? SDL_AllocFormat(format) : nullptr;
    if (layout) {
        texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, cellImageWidth, cellImageHeight);
        for (std::size_t i = 0; i < texturePalette_.size(); ++i)
            texturePalette_[i] = SDL_MapRGBA(layout, consolePalette[i].red, consolePalette[i].green, consolePalette[i].blue, 255);
        SDL_FreeFormat(layout);
    }
    packedTexture_ = texture_ != nullptr;
    if (!texture_)
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, cellImageWidth,
                                     cellImageHeight);
    if (!texture_) return;
    // Copied as it is, as the 24-bit texture is: an alpha channel in the format must not blend.
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    for (int code = 0; code < 256; ++code) font_[code] = glyphRows(static_cast<std::uint8_t>(code));
}

namespace {

// For each glyph row: all bits set in the lanes of its foreground pixels, leftmost first.
constexpr std::array<std::array<std::uint32_t, glyphWidth>, 256> glyphLaneMasks = [] {
    std::array<std::array<std::uint32_t, glyphWidth>, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits)
        for (unsigned x = 0; x < glyphWidth; ++x) table[bits][x] = (bits & (0x80u >> x)) ? ~0u : 0u;
    return table;
}();

} // namespace

void WindowConsole::upload(const CellBuffer& cells)
{
    const CellBuffer& shown = chart_ ? chartCells_ : cells;
    void* texels = nullptr;
    int pitch = 0;
    if (!packedTexture_) {
        renderCells(shown, image_);
        SDL_UpdateTexture(texture_, nullptr, image_.data(), cellImageStride);
        return;
    }
    // A texture that cannot be written keeps the frame before.
    if (SDL_LockTexture(texture_, nullptr, &texels, &pitch) != 0) return;
    // renderCells' picture, a 32-bit texel a pixel: the foreground colour where the glyph row's
    // bit is set, else the background.
    for (int row = 0; row < consoleRows; ++row) {
        const Cell* line = &shown[static_cast<std::size_t>(row) * consoleColumns];
        for (int y = 0; y < glyphHeight; ++y) {
            auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) +
                                                         static_cast<std::ptrdiff_t>(row * glyphHeight + y) * pitch);
            for (int column = 0; column < consoleColumns; ++column) {
                const Cell cell = line[column];
                const std::uint32_t bg = texturePalette_[(cell.attributes >> 4) & 15];
                const std::uint32_t change = texturePalette_[cell.attributes & 15] ^ bg;
                const auto& mask = glyphLaneMasks[font_[cell.character & 255][y]];
                // Worked out in a local row, which the texture cannot alias, and stored whole.
                std::array<std::uint32_t, glyphWidth> texelRow;
                for (int x = 0; x < glyphWidth; ++x) texelRow[x] = bg ^ (change & mask[x]);
                std::memcpy(out, texelRow.data(), sizeof texelRow);
                out += glyphWidth;
            }
        }
    }
    SDL_UnlockTexture(texture_);
}

SDL_Texture* WindowConsole::upscaledPicture(int scale)
{
    if (upscaled_ && upscaledScale_ == scale) return upscaled_;
    if (upscaled_) SDL_DestroyTexture(upscaled_);
    upscaledScale_ = scale;
    upscaled_ = SDL_RenderTargetSupported(renderer_)
                    ? SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                        cellImageWidth * scale, cellImageHeight * scale)
                    : nullptr;
    if (upscaled_) SDL_SetTextureScaleMode(upscaled_, SDL_ScaleModeLinear);
    return upscaled_;
}

void WindowConsole::redraw()
{
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const PictureRect fit = fitPicture(width, height);
    const SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
    // A whole scale is pixel repetition. Between two whole scales the picture is repeated to
    // the next whole scale and brought down once with linear filtering: the glyphs stay crisp,
    // with at most one blended pixel at each edge. Shrunk below 640x400, it is filtered alone.
    SDL_Texture* source = texture_;
    SDL_SetTextureScaleMode(texture_, pixelScale(fit) != 0 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    if (pixelScale(fit) == 0 && drawScale(fit) > 1) {
        if (SDL_Texture* upscaled = upscaledPicture(drawScale(fit))) {
            SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
            SDL_SetRenderTarget(renderer_, upscaled);
            SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            source = upscaled;
        }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source, nullptr, &target);
}

bool WindowConsole::present(const CellBuffer& cells, ConstCanvasView)
{
    show();
    // Events first: a size change must reach the renderer before it draws, and the window
    // stays responsive even where nobody asks for keys.
    handleEvents(false);
    upload(cells);
    redraw();
    SDL_RenderPresent(renderer_);
    return true;
}

bool WindowConsole::readBack(std::vector<std::uint8_t>& rgb, int& width, int& height)
{
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    redraw();
    const bool ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3) == 0;
    SDL_RenderPresent(renderer_);
    return ok;
}

void WindowConsole::pushKey(int key)
{
    if (keyCount_ == static_cast<int>(std::size(keys_))) {
        if (key != keyEscape) return; // a full queue drops ordinary keys, never Esc
        --keyCount_;
    }
    keys_[keyCount_++] = key;
}

void WindowConsole::handleEvents(bool wait)
{
    SDL_Event event;
    // When waiting, wake up now and then so that a termination signal is noticed.
    for (bool more = wait ? SDL_WaitEventTimeout(&event, 50) : SDL_PollEvent(&event); more;
         more = SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            pushKey(keyEscape);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                pushKey(keyEscape);
            } else if (shown_ && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                  event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
                redraw();
                SDL_RenderPresent(renderer_);
            }
            break;
        case SDL_KEYDOWN: {
            const SDL_Keycode key = event.key.keysym.sym;
            if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (event.key.keysym.mod & KMOD_ALT)) {
                if (!event.key.repeat) toggleFullScreen();
            } else if (key == SDLK_ESCAPE) {
                pushKey(keyEscape);
            } else if (!modifierOnly(key)) {
                pushKey(key > 0 && key < 128 ? static_cast<int>(key) : keyOther);
            }
            break;
        }
        default:
            break;
        }
    }
}

bool WindowConsole::keyWaiting()
{
    handleEvents(false);
    return keyCount_ > 0;
}

bool WindowConsole::waitForKey(int timeoutMs)
{
    handleEvents(false);
    // A null event waits without taking the event from the queue; handleEvents takes it.
    if (keyCount_ == 0 && timeoutMs > 0 && SDL_WaitEventTimeout(nullptr, timeoutMs)) handleEvents(false);
    return keyCount_ > 0;
}

int WindowConsole::readKey()
{
    while (keyCount_ == 0) {
        if (terminationRequested()) return keyOther; // the keyboard reads it as Esc
        handleEvents(true);
    }
    const int key = keys_[0];
    std::copy(keys_ + 1, keys_ + keyCount_, keys_);
    --keyCount_;
    return key;
}

} // namespace velq
