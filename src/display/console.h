// Where the show's frames go and its keys come from: a Console takes the title, the size in
// cells and full-screen request, presents each frame (80x50 cells with the canvas they came
// from) and reports keys, without blocking or with a wait bounded by the caller. The terminal, the window, the capture files and the
// null console implement it; the show writes through outputHandle and never knows which runs.
#pragma once

#include <cstdint>

#include "display/canvas.h"
#include "display/cell_converter.h"

namespace velq {

constexpr int keyEscape = 27;
// Returned by readKey for keys that have no single byte code (arrows, function keys).
constexpr int keyOther = 0x100;

class Console {
public:
    virtual ~Console() = default;
    virtual void setTitle(const char* title) = 0;
    // Sizes the display to width x height cells and, when asked, requests full screen.
    virtual void configure(int width, int height, bool fullScreen) = 0;
    // Shows one frame: the converted cells, with the canvas they were converted from.
    virtual bool present(const CellBuffer& cells, ConstCanvasView pixels) = 0;
    // Non-blocking test whether a key is waiting.
    virtual bool keyWaiting() = 0;
    // Waits up to timeoutMs for a key (a signal may end the wait early); true when one is
    // waiting. The live show paces its frames with it. This one tests, sleeps and tests again.
    virtual bool waitForKey(int timeoutMs);
    // The wait between two frames: the same, except that keys which come meanwhile may wait
    // until timeoutMs has passed (at most a frame), so that the wait wakes only once.
    virtual bool waitForFrameDue(int timeoutMs) { return waitForKey(timeoutMs); }
    // Reads one key without echo (keyEscape for Esc); waits for one if none is waiting.
    virtual int readKey() = 0;
    // Whether someone can press keys here, so that waiting for one makes sense.
    virtual bool hasKeyboard() const { return false; }
    // True once after the console cleared its screen on its own (taken back after a stop and
    // continue, or resized), for a caller whose text on it is gone; asking clears it.
    virtual bool screenCleared() { return false; }
};

// Does nothing and has no keys: benchmarks, tests, and the state before a console is chosen.
class NullConsole final : public Console {
public:
    void setTitle(const char*) override {}
    void configure(int, int, bool) override {}
    bool present(const CellBuffer&, ConstCanvasView) override { return true; }
    bool keyWaiting() override { return false; }
    int readKey() override { return keyOther; }
};

// The console every frame is written to (a NullConsole until the program chooses one).
extern Console* outputHandle;
// The cells of the last presented frame.
extern CellBuffer cellBuffer;

// Converts all 4000 cells of the canvas into cellBuffer and writes them to the console.
bool presentCanvas(ConstCanvasView pixels);
void configureConsole(int width, int height, int fullScreen);

} // namespace velq
