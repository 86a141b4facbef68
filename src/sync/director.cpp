#include "sync/director.h"

#include "display/canvas.h"
#include "display/console.h"
#include "fx/bar_wipe.h"
#include "fx/filters.h"
#include "fx/texture_scenes.h"
#include "gml/drawing_scene.h"
#include "image/picture_slots.h"
#include "music/sync_queue.h"
#include "sync/sync_commands.h"

namespace velq {

std::int32_t quitFlag = 0;

const FrameRoutines showRoutines{
    tunnelScene, barsScene, rotozoomScene, warpScene, addNoise, boxBlur, applyLevels, fillRect, blitImage,
    static_cast<void (*)(std::int32_t, std::int32_t)>(drawingScene),
};

namespace {

DirectorState director;

// The high nibble of a sync value picks the command, the low nibble is its argument.
void applyCommand(DirectorState& d, std::uint8_t value, std::int32_t t)
{
    using namespace sync;
    const std::int32_t n = argumentOf(value);
    switch (familyOf(value)) {
    case Family::scene: // the same scene again changes nothing, so the bars are not reset
        if (n != d.currentScene) {
            d.currentScene = n;
            d.sceneChanged = true;
        }
        break;
    case Family::sceneParameter:
        d.sceneParam = n;
        d.paramTime = t;
        d.paramChanged = true;
        break;
    case Family::overlayA: d.overlayA = n; break;
    case Family::overlayB: d.overlayB = n; break;
    case Family::timedEffects: // one bit each
        if (n & flashBit) d.flashTimer = flashMs;
        if (n & shortBlurBit) d.blurTimer = shortBlurMs;
        if (n & longBlurBit) d.longBlurTimer = longBlurMs;
        if (n & fadeBit) d.fadeTimer = fadeMs;
        break;
    case Family::scroller:
        if (value == scrollerOff) {
            d.scrollerPage = -1;
            d.scrollerShown = false;
        } else if (value == scrollerNext) {
            ++d.scrollerPage;
            d.scrollerShown = true;
        } else if (value == scrollerHide) {
            d.scrollerShown = false;
        } // 0x53 to 0x5F: nothing
        break;
    case Family::drawing:
    case Family::drawingUpper: // 0x60 off, 0x61 drawing 0 ... 0x7F drawing 30 (above 16 draws nothing)
        d.drawingChoice = drawingChoiceOf(value);
        d.drawingStart = t;
        break;
    case Family::sideBand: d.sideBand = n; break;
    case Family::letterbox:
        if (value == letterboxOff) d.letterbox = 0.0f;
        else if (value == letterboxGrow) d.letterbox += 1.0f;
        else if (value == letterboxClose) d.letterbox = -d.letterbox;
        break; // 0x93 to 0x9F: nothing
    case Family::end:
        if (value == endShow) quitFlag = 1;
        break;
    default: break; // 0xA0 to 0xEF: nothing
    }
}

// An imageTable slot, or nothing for numbers that name no slot.
const Image* pictureAt(std::int32_t slot)
{
    if (slot < 0 || slot >= imageSlots) return nullptr;
    return &imageTable[static_cast<std::size_t>(slot)];
}

} // namespace

DirectorState& directorState() { return director; }

bool renderFrame(std::int32_t t, const FrameRoutines& r)
{
    DirectorState& d = director;
    const CanvasView pixels(canvas, canvasPixels);

    d.sceneChanged = false;
    d.paramChanged = false;
    d.takenCount = 0;
    // Every command heard by t takes effect before anything is drawn, in the order pushed; the
    // player may have queued rows the ear has not reached yet (the sound's latency): they wait.
    while (const auto event = popSyncEventDue(syncQueue, t)) {
        const auto value = static_cast<std::uint8_t>(event->value);
        if (d.takenCount < static_cast<std::int32_t>(d.taken.size())) d.taken[static_cast<std::size_t>(d.takenCount++)] = value;
        applyCommand(d, value, t);
    }

    switch (d.currentScene) {
    case sync::sceneNumber(sync::Scene::tunnel): r.tunnelScene(t, d.sceneParam); break;
    case sync::sceneNumber(sync::Scene::bars): r.barsScene(t - d.paramTime, d.sceneChanged, d.paramChanged); break;
    case sync::sceneNumber(sync::Scene::rotozoom): r.rotozoomScene(t, t - d.paramTime); break;
    case sync::sceneNumber(sync::Scene::warp): r.warpScene(t); break;
    default: break; // no scene: the canvas keeps the previous frame
    }

    d.frameDelta = t - d.lastFrameTime;
    d.lastFrameTime = t;

    if (d.sideBand != 0) {
        const std::int32_t left = canvasWidth - (d.sideBand * canvasWidth) / 3;
        r.addNoise(pixels, left, 0, canvasWidth, canvasHeight, 240);
        r.boxBlur(pixels, left, 0, canvasWidth, canvasHeight, 3);
        r.applyLevels(pixels, left, 0, canvasWidth, canvasHeight, 120, 240);
    }

    if (d.letterbox != 0.0f) {
        float g = d.letterbox;
        if (d.letterbox < 0.0f) {
            g = -d.letterbox;
            // Closing bars shrink 0.003 units a millisecond, from the next frame on.
            d.letterbox += static_cast<float>(d.frameDelta) * 0.003f;
        }
        const double h = static_cast<double>(g) * 50 * 0.25; // 12.5 rows per unit
        r.fillRect(0, 0, canvasWidth, static_cast<std::int32_t>(h), 0);
        r.fillRect(0, static_cast<std::int32_t>(canvasHeight - h), canvasWidth, canvasHeight, 0);
    }

    if (d.overlayA != 0)
        if (const Image* picture = pictureAt(d.overlayA)) r.blitImage(*picture, 0, 0);
    if (d.overlayB != 0)
        if (const Image* picture = pictureAt(overlayBBase + d.overlayB)) r.blitImage(*picture, 0, 0);

    if (d.drawingChoice != 0) r.drawingScene(t - d.drawingStart, d.drawingChoice - 1);

    if (d.scrollerShown) r.blitImage(imageTable[greetingsSlot], 0, -100 * d.scrollerPage);

    if (d.flashTimer > 0) {
        r.applyLevels(pixels, 0, 0, canvasWidth, canvasHeight, (-64 * d.flashTimer) / sync::flashMs, 255 - (256 * d.flashTimer) / sync::flashMs);
        d.flashTimer -= d.frameDelta;
    }
    if (d.fadeTimer > 0) {
        r.applyLevels(pixels, 0, 0, canvasWidth, canvasHeight, 0, 255 - (256 * d.fadeTimer) / sync::fadeMs);
        d.fadeTimer -= d.frameDelta;
    }
    if (d.blurTimer > 0) {
        r.boxBlur(pixels, 0, 0, canvasWidth, canvasHeight, (4 * d.blurTimer) / sync::shortBlurMs);
        d.blurTimer -= d.frameDelta;
    }
    if (d.longBlurTimer > 0) {
        r.boxBlur(pixels, 0, 0, canvasWidth, canvasHeight, (16 * d.longBlurTimer) / sync::longBlurMs);
        d.longBlurTimer -= d.frameDelta;
    }

    return presentCanvas(ConstCanvasView(canvas, canvasPixels));
}

} // namespace velq
