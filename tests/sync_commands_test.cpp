#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>

#include "shell/assets.h"
#include "sync/sync_commands.h"

namespace velq {
namespace {

using namespace velq::sync;

// The table is usable where a constant is needed.
static_assert(drawingCommand(DrawingName::kelvaro) == 0x68);
static_assert(describeCommand(0x91) == "letterbox grows");

// The README's "Sync commands" table, value by value.
TEST(SyncCommands, EncodersGiveTheDocumentedValues)
{
    const struct {
        const char* what;
        std::uint8_t value;
        std::uint8_t expected;
    } cases[] = {
        {"tunnel", sceneCommand(Scene::tunnel), 0x00},
        {"colour bars", sceneCommand(Scene::bars), 0x01},
        {"rotozoomer", sceneCommand(Scene::rotozoom), 0x02},
        {"warp", sceneCommand(Scene::warp), 0x03},
        {"no scene", sceneCommand(15), 0x0F},
        {"scene parameter 0", sceneParameterCommand(0), 0x10},
        {"scene parameter 15", sceneParameterCommand(15), 0x1F},
        {"first overlay off", overlayAOff, 0x20},
        {"first overlay: logo", overlayACommand(logoSlot), 0x21},
        {"first overlay: last title card", overlayACommand(firstTitleCardSlot + titleCardCount - 1), 0x24},
        {"first overlay: greetings", overlayACommand(greetingsSlot), 0x25},
        {"first overlay: last mini logo", overlayACommand(firstMiniLogoSlot + miniLogoCount - 1), 0x2B},
        {"second overlay off", overlayBOff, 0x30},
        {"second overlay 1", overlayBCommand(1), 0x31},
        {"second overlay: first mini logo", overlayBSlotCommand(firstMiniLogoSlot), 0x31},
        {"second overlay: decoration", overlayBSlotCommand(decorationSlot), 0x39},
        {"second overlay: dots", overlayBSlotCommand(firstDotsSlot), 0x3A},
        {"second overlay: second dots", overlayBSlotCommand(secondDotsSlot), 0x3B},
        {"second overlay: darkening", overlayBSlotCommand(darkeningSlot), 0x3C},
        {"second overlay: tile", overlayBSlotCommand(tileSlot), 0x3D},
        {"flash", timedEffectsCommand(flashBit), 0x41},
        {"short blur", timedEffectsCommand(shortBlurBit), 0x42},
        {"long blur", timedEffectsCommand(longBlurBit), 0x44},
        {"fade", timedEffectsCommand(fadeBit), 0x48},
        {"all four", timedEffectsCommand(flashBit | shortBlurBit | longBlurBit | fadeBit), 0x4F},
        {"scroller off", scrollerOff, 0x50},
        {"scroller next", scrollerNext, 0x51},
        {"scroller hide", scrollerHide, 0x52},
        {"drawing off", drawingOff, 0x60},
        {"drawing text", drawingCommand(DrawingName::text), 0x61},
        {"drawing beeThaKing", drawingCommand(DrawingName::beeThaKing), 0x71},
        {"drawing 30", drawingCommand(lastEncodableDrawing), 0x7F},
        {"side band off", sideBandOff, 0x80},
        {"side band 1", sideBandCommand(1), 0x81},
        {"letterbox off", letterboxOff, 0x90},
        {"letterbox grow", letterboxGrow, 0x91},
        {"letterbox close", letterboxClose, 0x92},
        {"end", endShow, 0xFF},
    };
    for (const auto& test : cases) EXPECT_EQ(int(test.value), int(test.expected)) << test.what;
}

TEST(SyncCommands, ArgumentsOutsideTheNibbleAreRefused)
{
    EXPECT_THROW(sceneCommand(16), std::out_of_range);
    EXPECT_THROW(sceneParameterCommand(-1), std::out_of_range);
    EXPECT_THROW(overlayBSlotCommand(logoSlot), std::out_of_range); // below the second overlay's base
    EXPECT_THROW(drawingCommand(31), std::out_of_range);
    EXPECT_THROW(drawingCommand(-1), std::out_of_range);
}

TEST(SyncCommands, DecodingSplitsTheNibbles)
{
    for (int value = 0; value < 256; ++value) {
        const auto v = static_cast<std::uint8_t>(value);
        EXPECT_EQ(static_cast<int>(familyOf(v)), value >> 4);
        EXPECT_EQ(argumentOf(v), value & 0x0F);
        if (value >= 0x60 && value < 0x80) {
            EXPECT_EQ(drawingChoiceOf(v), value - 0x60);
        }
    }
}

TEST(SyncCommands, Descriptions)
{
    const struct {
        std::uint8_t value;
        const char* expected;
    } cases[] = {
        {0x00, "scene: tunnel"},
        {0x01, "scene: colour bars"},
        {0x02, "scene: rotozoomer"},
        {0x03, "scene: warp"},
        {0x04, "no scene (4): the canvas keeps the last frame"},
        {0x0F, "no scene (15): the canvas keeps the last frame"},
        {0x13, "scene parameter 3"},
        {0x20, "first overlay off"},
        {0x21, "first overlay: slot 1 (logo)"},
        {0x23, "first overlay: slot 3 (title card 2)"},
        {0x25, "first overlay: slot 5 (greetings)"},
        {0x26, "first overlay: slot 6 (empty)"},
        {0x2B, "first overlay: slot 11 (mini logo vintrel)"},
        {0x30, "second overlay off"},
        {0x31, "second overlay: slot 9 (mini logo kelvaro)"},
        {0x39, "second overlay: slot 17 (decoration)"},
        {0x3A, "second overlay: slot 18 (dots)"},
        {0x3B, "second overlay: slot 19 (dots (second copy))"},
        {0x3C, "second overlay: slot 20 (darkening)"},
        {0x3D, "second overlay: slot 21 (tile)"},
        {0x3E, "second overlay: slot 22 (no such slot: nothing drawn)"},
        {0x40, "ignored"},
        {0x41, "flash"},
        {0x48, "fade from black"},
        {0x4F, "flash, short blur, long blur, fade from black"},
        {0x50, "scroller off"},
        {0x51, "scroller: next page"},
        {0x52, "scroller hidden, page kept"},
        {0x53, "ignored"},
        {0x60, "drawing off"},
        {0x61, "drawing 0 (text)"},
        {0x68, "drawing 7 (kelvaro)"},
        {0x6A, "drawing 9 (vintrel2)"},
        {0x71, "drawing 16 (beeThaKing)"},
        {0x72, "drawing 17 (no such drawing: nothing drawn)"},
        {0x7F, "drawing 30 (no such drawing: nothing drawn)"},
        {0x80, "side band off"},
        {0x81, "side band: right third"},
        {0x82, "side band: right two thirds"},
        {0x83, "side band 3: whole width"},
        {0x8F, "side band 15: whole width"},
        {0x90, "letterbox off"},
        {0x91, "letterbox grows"},
        {0x92, "letterbox closes"},
        {0x9F, "ignored"},
        {0xA0, "ignored"},
        {0xEF, "ignored"},
        {0xF0, "ignored"},
        {0xFE, "ignored"},
        {0xFF, "end of the show"},
    };
    for (const auto& test : cases) EXPECT_EQ(describeCommand(test.value), test.expected) << std::hex << int(test.value);
}

// The values the director ignores are exactly the README's "other values".
TEST(SyncCommands, IgnoredValues)
{
    for (int value = 0; value < 256; ++value) {
        const bool ignored = value == 0x40 || (value >= 0x53 && value <= 0x5F) || (value >= 0x93 && value <= 0xFE);
        EXPECT_EQ(describeCommand(static_cast<std::uint8_t>(value)) == "ignored", ignored) << std::hex << value;
    }
}

// The slot and drawing names agree with the asset table that fills the slots.
TEST(SyncCommands, NamesFollowTheAssetTable)
{
    std::set<int> loadedSlots;
    for (const AssetEntry& row : assetTable) {
        if (const auto* picture = std::get_if<Image*>(&row.target)) {
            loadedSlots.insert(static_cast<int>(*picture - imageTable.data()));
        } else {
            const auto drawing = static_cast<std::size_t>(std::get<Drawing*>(row.target) - drawingTable.data());
            EXPECT_EQ("data2/" + std::string(drawingNames[drawing]) + ".gml", row.path);
        }
    }
    for (int slot = 0; slot < imageSlots; ++slot)
        EXPECT_EQ(pictureSlotNames[static_cast<std::size_t>(slot)].empty(), !loadedSlots.count(slot)) << "slot " << slot;
    EXPECT_EQ(miniLogoSlotFor(drawingNumber(DrawingName::kelvaro)), 9);
    EXPECT_EQ(miniLogoSlotFor(drawingNumber(DrawingName::dunmoth)), 10);
    EXPECT_EQ(miniLogoSlotFor(drawingNumber(DrawingName::vintrel2)), 11);
}

} // namespace
} // namespace velq
