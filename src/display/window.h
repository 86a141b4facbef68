// The window stand-in for the console: an SDL2 window that shows the 80x50 cells as 8x8
// glyphs in the console palette, as large as the output holds at 16:10, letterboxed in black.
// Alt+Enter toggles between desktop full screen and a window; Esc and closing the window
// read as Esc; other keys are read and ignored by the show.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/console.h"
#include "display/glyph_renderer.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace velq {

// Where the 640x400 cell picture goes in an output of the given size: the largest 16:10
// rectangle that fits (the shorter side rounded to the nearest pixel), centred.
struct PictureRect {
    int x, y, width, height;
    friend bool operator==(const PictureRect&, const PictureRect&) = default;
};
PictureRect fitPicture(int outputWidth, int outputHeight);
// The whole number the picture is scaled by when fit is exactly a whole multiple of 640x400
// (drawn by pixel repetition, pixel-exact), else 0.
int pixelScale(const PictureRect& fit);
// The whole scale the picture is repeated to before a single linear step down to fit: the
// next whole scale at or above fit's width, at least 1.
int drawScale(const PictureRect& fit);

class WindowConsole final : public Console {
public:
    // Starts SDL's video subsystem and creates a hidden window with its renderer and texture.
    // Returns nothing and says why in problem when there is no display or SDL video fails;
    // SDL's offscreen and dummy drivers count as no display unless SDL_VIDEODRIVER names them.
    // With the environment variable VELQ_WINDOW_CHART set, every frame shows glyphChartCells()
    // instead of the show's cells (a fixed picture to compare screenshots against).
    static std::unique_ptr<WindowConsole> open(std::string& problem);
    ~WindowConsole() override;
    WindowConsole(const WindowConsole&) = delete;
    WindowConsole& operator=(const WindowConsole&) = delete;

    void setTitle(const char* title) override;
    // Shows the window: desktop full screen when asked, else a window of width x height cells
    // at the largest whole scale the desktop holds.
    void configure(int width, int height, bool fullScreen) override;
    bool present(const CellBuffer& cells, ConstCanvasView pixels) override;
    bool keyWaiting() override;
    bool waitForKey(int timeoutMs) override;
    int readKey() override;
    bool hasKeyboard() const override { return true; }

    // Draws the cells into the texture without showing them (the frame path without the
    // display's own cost; present does this, then draws and shows).
    void upload(const CellBuffer& cells);
    bool fullScreen() const;
    // The renderer's output as it stands, RGB rows top-down; for tests.
    bool readBack(std::vector<std::uint8_t>& rgb, int& width, int& height);

    struct Token {
        explicit Token() = default;
    };
    explicit WindowConsole(Token) {}

private:
    void createTexture();
    void show();
    void toggleFullScreen();
    void handleEvents(bool wait);
    void pushKey(int key);
    void redraw();
    SDL_Texture* upscaledPicture(int scale);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    // The picture repeated to a whole scale, for outputs between two whole scales.
    SDL_Texture* upscaled_ = nullptr;
    int upscaledScale_ = 0;
    bool videoStarted_ = false;
    bool shown_ = false;
    bool chart_ = false;
    int windowWidth_ = cellImageWidth;
    int windowHeight_ = cellImageHeight;
    // The texture's own 32-bit format where the renderer offers one: the cells are drawn straight
    // into it through these 16 console colours, with nothing for SDL to convert. Otherwise the
    // texture is 24-bit RGB, filled from image_.
    bool packedTexture_ = false;
    std::array<std::uint32_t, 16> texturePalette_{};
    std::array<GlyphRows, 256> font_{};
    CellImage image_{};
    CellBuffer chartCells_{};
    // Keys read from SDL, oldest first; Esc is never dropped.
    int keys_[16]{};
    int keyCount_ = 0;
};

} // namespace velq
