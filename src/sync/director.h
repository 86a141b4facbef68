// The director: applies the music's sync commands and composes every frame.
#pragma once

#include <cstdint>

#include <array>

#include "display/canvas.h"
#include "image/image.h"
#include "music/sync_queue.h"

namespace velq {

// Non-zero ends the show: set by the music's end command, or by the program on Esc.
extern std::int32_t quitFlag;

// Everything the director remembers between frames (and the two flags of the current frame).
// It starts as below and changes only through sync commands and the per-frame updates; the
// show never resets it.
struct DirectorState {
    std::int32_t currentScene = -1;  // 0 tunnel, 1 bars, 2 rotozoom, 3 warp; others draw no scene
    std::int32_t sceneParam = 0;     // argument of the last scene parameter command
    std::int32_t paramTime = 0;      // frame time of the last scene parameter command
    std::int32_t overlayA = 0;       // first overlay's picture slot, 0 = off
    std::int32_t overlayB = 0;       // second overlay's number (slot 8 + n), 0 = off
    std::int32_t drawingChoice = 0;  // 0 = none, else drawing number + 1
    std::int32_t drawingStart = 0;   // frame time of the last drawing command
    std::int32_t sideBand = 0;       // width step of the filtered band at the right, 0 = off
    float letterbox = 0.0f;          // size of the bars; negative while they close
    std::int32_t scrollerPage = -1;
    bool scrollerShown = true;
    std::int32_t flashTimer = 0;     // milliseconds left of each timed effect
    std::int32_t fadeTimer = 0;
    std::int32_t blurTimer = 0;
    std::int32_t longBlurTimer = 0;
    std::int32_t lastFrameTime = 0;
    // Of the current frame only: cleared at its start.
    bool sceneChanged = false;
    bool paramChanged = false;
    std::int32_t frameDelta = 0;
    // The sync values taken, in the order applied (a frame of the live show may take more
    // than the queue holds at once, while the player goes on pushing; those are not listed).
    std::array<std::uint8_t, 2 * syncCapacity> taken{};
    std::int32_t takenCount = 0;
};

// The director's state, for the show and for tests that inspect or set it.
DirectorState& directorState();

// What a frame is composed of, layer by layer: the show passes the real routines, a test a
// recorder of the calls.
struct FrameRoutines {
    void (*tunnelScene)(std::int32_t frameTime, std::int32_t variant);
    void (*barsScene)(std::int32_t elapsedMs, std::int32_t reset, std::int32_t advance);
    void (*rotozoomScene)(std::int32_t frameTime, std::int32_t elapsedMs);
    void (*warpScene)(std::int32_t frameTime);
    void (*addNoise)(CanvasView pixels, std::int32_t left, std::int32_t top, std::int32_t right,
                     std::int32_t bottom, std::int32_t amplitude);
    void (*boxBlur)(CanvasView pixels, std::int32_t left, std::int32_t top, std::int32_t right,
                    std::int32_t bottom, std::int32_t radius);
    void (*applyLevels)(CanvasView pixels, std::int32_t left, std::int32_t top, std::int32_t right,
                        std::int32_t bottom, std::int32_t low, std::int32_t high);
    void (*fillRect)(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Pixel colour);
    void (*blitImage)(const Image& image, std::int32_t x, std::int32_t y);
    void (*drawingScene)(std::int32_t elapsedMs, std::int32_t index);
};
extern const FrameRoutines showRoutines;

// Takes the queued sync events whose rows start at or before t (all of them in a capture; live,
// those being heard by t), composes the frame at t milliseconds of show time in the
// order scene, side band, letterbox, overlays, drawing, scroller, timed effects, and presents
// it; returns what presenting returned.
bool renderFrame(std::int32_t t, const FrameRoutines& routines = showRoutines);

} // namespace velq
