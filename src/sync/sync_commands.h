// The sync command set carried by the module's Zxx effects, and the picture slots and drawing
// numbers those commands name. A value's high nibble picks the command family, its low nibble
// is the argument. One table for the director that decodes the values, the data generator that
// writes them and anything that prints a module's timeline.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "gml/drawing_slots.h"
#include "image/picture_slots.h"

namespace velq::sync {

// ---- Scenes ---------------------------------------------------------------------------------

enum class Scene : int { tunnel, bars, rotozoom, warp };
constexpr int sceneCount = 4; // numbers 4 to 15 select no scene

constexpr int sceneNumber(Scene scene) { return static_cast<int>(scene); }

// ---- Command families: the high nibble ------------------------------------------------------

enum class Family : std::uint8_t {
    scene = 0x0,
    sceneParameter = 0x1,
    overlayA = 0x2,
    overlayB = 0x3,
    timedEffects = 0x4,
    scroller = 0x5,
    drawing = 0x6,      // drawing off and drawings 0 to 14
    drawingUpper = 0x7, // drawings 15 to 30
    sideBand = 0x8,
    letterbox = 0x9,
    end = 0xF,          // only 0xFF does anything
    // 0xA to 0xE: ignored
};

constexpr Family familyOf(std::uint8_t value) { return static_cast<Family>(value >> 4); }
constexpr int argumentOf(std::uint8_t value) { return value & 0x0F; }

// ---- Encoders -------------------------------------------------------------------------------

// A family's value with argument n; n outside 0 to 15 is a mistake in the caller (and does not
// compile where the value is a constant expression).
constexpr std::uint8_t nibbleCommand(Family family, int n)
{
    if (n < 0 || n > 15) throw std::out_of_range("sync command argument outside 0 to 15");
    return static_cast<std::uint8_t>(static_cast<int>(family) << 4 | n);
}

constexpr std::uint8_t sceneCommand(int scene) { return nibbleCommand(Family::scene, scene); }
constexpr std::uint8_t sceneCommand(Scene scene) { return sceneCommand(sceneNumber(scene)); }
constexpr std::uint8_t sceneParameterCommand(int n) { return nibbleCommand(Family::sceneParameter, n); }

// First overlay: a picture slot, 0 for off.
constexpr std::uint8_t overlayAOff = 0x20;
constexpr std::uint8_t overlayACommand(int slot) { return nibbleCommand(Family::overlayA, slot); }
// Second overlay: number n shows slot overlayBBase + n, 0 for off.
constexpr std::uint8_t overlayBOff = 0x30;
constexpr std::uint8_t overlayBCommand(int n) { return nibbleCommand(Family::overlayB, n); }
constexpr std::uint8_t overlayBSlotCommand(int slot) { return overlayBCommand(slot - overlayBBase); }

// Timed effects: each set bit arms one timer; several bits arm several.
constexpr int flashBit = 1;
constexpr int shortBlurBit = 2;
constexpr int longBlurBit = 4;
constexpr int fadeBit = 8;
constexpr int flashMs = 500;
constexpr int shortBlurMs = 500;
constexpr int longBlurMs = 2000;
constexpr int fadeMs = 1000; // a fade from black
constexpr std::uint8_t timedEffectsCommand(int bits) { return nibbleCommand(Family::timedEffects, bits); }

constexpr std::uint8_t scrollerOff = 0x50;  // back before page 0, hidden
constexpr std::uint8_t scrollerNext = 0x51; // next page, shown
constexpr std::uint8_t scrollerHide = 0x52; // hidden, the page kept

// Drawings: 0x60 off, 0x61 + n drawing n. Numbers 17 to 30 fit the command but draw nothing.
constexpr std::uint8_t drawingOff = 0x60;
constexpr int lastEncodableDrawing = 0x7F - 0x61;
constexpr std::uint8_t drawingCommand(int drawing)
{
    if (drawing < 0 || drawing > lastEncodableDrawing) throw std::out_of_range("drawing number outside 0 to 30");
    return static_cast<std::uint8_t>(drawingOff + 1 + drawing);
}
constexpr std::uint8_t drawingCommand(DrawingName name) { return drawingCommand(drawingNumber(name)); }
// The director's drawing choice for a drawing command: 0 off, else drawing number + 1.
constexpr int drawingChoiceOf(std::uint8_t value) { return value - drawingOff; }

// Side band at the right edge, n thirds of the width; 0 off.
constexpr std::uint8_t sideBandOff = 0x80;
constexpr std::uint8_t sideBandCommand(int thirds) { return nibbleCommand(Family::sideBand, thirds); }

constexpr std::uint8_t letterboxOff = 0x90;
constexpr std::uint8_t letterboxGrow = 0x91;  // 12.5 rows more a side
constexpr std::uint8_t letterboxClose = 0x92; // shrinks away from its current size

constexpr std::uint8_t endShow = 0xFF;

// ---- Descriptions ---------------------------------------------------------------------------

namespace detail {

// Non-negative numbers in decimal; std::to_string is not usable in constant expressions.
constexpr std::string number(int n)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + n % 10));
        n /= 10;
    } while (n > 0);
    return digits;
}

constexpr std::string pictureSlot(int slot)
{
    std::string text = "slot " + number(slot);
    if (slot >= imageSlots) return text + " (no such slot: nothing drawn)";
    const std::string_view name = pictureSlotNames[static_cast<std::size_t>(slot)];
    return text + " (" + (name.empty() ? std::string("empty") : std::string(name)) + ")";
}

} // namespace detail

// A short English meaning of any value, as the director applies it.
constexpr std::string describeCommand(std::uint8_t value)
{
    const int n = argumentOf(value);
    switch (familyOf(value)) {
    case Family::scene: {
        constexpr std::array<std::string_view, sceneCount> scenes{"tunnel", "colour bars", "rotozoomer", "warp"};
        if (n < sceneCount) return "scene: " + std::string(scenes[static_cast<std::size_t>(n)]);
        return "no scene (" + detail::number(n) + "): the canvas keeps the last frame";
    }
    case Family::sceneParameter: return "scene parameter " + detail::number(n);
    case Family::overlayA:
        if (n == 0) return "first overlay off";
        return "first overlay: " + detail::pictureSlot(n);
    case Family::overlayB:
        if (n == 0) return "second overlay off";
        return "second overlay: " + detail::pictureSlot(overlayBBase + n);
    case Family::timedEffects: {
        if (n == 0) return "ignored"; // arms no timer
        constexpr std::array<std::string_view, 4> effects{"flash", "short blur", "long blur", "fade from black"};
        std::string text;
        for (int bit = 0; bit < 4; ++bit) {
            if (!(n & (1 << bit))) continue;
            if (!text.empty()) text += ", ";
            text += effects[static_cast<std::size_t>(bit)];
        }
        return text;
    }
    case Family::scroller:
        if (value == scrollerOff) return "scroller off";
        if (value == scrollerNext) return "scroller: next page";
        if (value == scrollerHide) return "scroller hidden, page kept";
        return "ignored";
    case Family::drawing:
    case Family::drawingUpper: {
        if (value == drawingOff) return "drawing off";
        const int drawing = drawingChoiceOf(value) - 1;
        const std::string text = "drawing " + detail::number(drawing);
        if (drawing >= drawingSlots) return text + " (no such drawing: nothing drawn)";
        return text + " (" + std::string(drawingNames[static_cast<std::size_t>(drawing)]) + ")";
    }
    case Family::sideBand:
        if (n == 0) return "side band off";
        if (n == 1) return "side band: right third";
        if (n == 2) return "side band: right two thirds";
        return "side band " + detail::number(n) + ": whole width";
    case Family::letterbox:
        if (value == letterboxOff) return "letterbox off";
        if (value == letterboxGrow) return "letterbox grows";
        if (value == letterboxClose) return "letterbox closes";
        return "ignored";
    case Family::end:
        if (value == endShow) return "end of the show";
        return "ignored";
    }
    return "ignored"; // families 0xA to 0xE
}

} // namespace velq::sync
