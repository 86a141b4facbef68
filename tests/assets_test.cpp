#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "display/console.h"
#include "formats/formats.h"
#include "process_helpers.h"
#include "shell/assets.h"
#include "sync/director.h"

namespace velq {
namespace {

namespace fs = std::filesystem;

// Runs a test inside a fresh temporary folder and puts the working directory and the slot
// tables back afterwards, so other tests see them as the program starts them.
class AssetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = fs::current_path();
        quitFlag = 0; // another test may have ended a show
        fs::create_directory(dir_ / "data2");
        fs::current_path(dir_);
        savedInput_ = dup(STDIN_FILENO);
        const int null = open("/dev/null", O_RDONLY); // a key wait must never block a test
        dup2(null, STDIN_FILENO);
        close(null);
    }
    void TearDown() override
    {
        quitFlag = 0;
        dup2(savedInput_, STDIN_FILENO);
        close(savedInput_);
        fs::current_path(saved_); // the folder itself goes with the fixture
        for (Image& image : imageTable) image = Image{};
        std::fill(drawingTable.begin(), drawingTable.end(), Drawing{});
    }

    // A 24-bit top-down TGA, two rows high, whose width tells the files apart.
    static void writePicture(const std::string& path, int width)
    {
        formats::Picture picture(width, 2);
        for (std::size_t i = 0; i < picture.pixels.size(); ++i)
            picture.pixels[i] = makePixel(30, 20, static_cast<std::uint32_t>(i), 255);
        ASSERT_TRUE(formats::writeFile(path, formats::encodeTga(picture, {.depth = formats::TgaDepth::rgb24,
                                                                          .order = formats::TgaOrder::topDown})));
    }

    // A drawing with the given number of one-point strokes.
    static void writeDrawing(const std::string& path, int strokes)
    {
        const std::vector<formats::PenStroke> lines(static_cast<std::size_t>(strokes), {{0.5, 0.5, 0}});
        const std::string text = formats::encodeGml(lines, "");
        ASSERT_TRUE(formats::writeFile(path, formats::Bytes(text.begin(), text.end())));
    }

    // Writes every row's file for which keep(row) holds; a picture's width is its row + 1, a
    // drawing's stroke count its row - 12.
    template <class Keep>
    static void writeDataSet(Keep keep)
    {
        for (int row = 0; row < assetRows; ++row) {
            if (!keep(row)) continue;
            const AssetEntry& entry = assetTable[static_cast<std::size_t>(row)];
            if (row < 13) {
                writePicture(entry.path, row == 5 ? 5 : row + 1); // rows 4 and 5 share dots.tga
            } else {
                writeDrawing(entry.path, row - 12);
            }
        }
    }

    fs::path saved_;
    TempDir scratch_{"velq-assets-"};
    fs::path dir_ = scratch_.path();
    int savedInput_ = -1;
};

TEST_F(AssetsTest, TableRowsAndSlots)
{
    const int pictureSlots[13] = {9, 10, 11, 17, 18, 19, 20, 21, 1, 2, 3, 4, 5};
    const char* paths[assetRows] = {
        "data2/mini_kelvaro.tga", "data2/mini_dunmoth.tga", "data2/mini_vintrel.tga", "data2/misc_stuff.tga",
        "data2/dots.tga",         "data2/dots.tga",         "data2/blacken.tga",      "data2/pink_tile.tga",
        "data2/logo_qIV.tga",     "data2/ttl1.tga",         "data2/ttl2.tga",         "data2/ttl3.tga",
        "data2/grtz.tga",         "data2/text.gml",         "data2/mode.gml",         "data2/demo.gml",
        "data2/compo.gml",        "data2/grubix.gml",       "data2/wexhall.gml",      "data2/plumox.gml",
        "data2/kelvaro.gml",      "data2/dunmoth.gml",      "data2/vintrel2.gml",     "data2/velqIsBack.gml",
        "data2/bringYoDemo.gml",  "data2/sameDate.gml",     "data2/sameRules.gml",    "data2/sameGoal.gml",
        "data2/makeItNice.gml",   "data2/beeThaKing.gml",
    };
    for (int row = 0; row < assetRows; ++row) {
        const AssetEntry& entry = assetTable[static_cast<std::size_t>(row)];
        EXPECT_EQ(std::string_view(entry.path), paths[row]) << "row " << row;
        if (row < 13) {
            ASSERT_TRUE(std::holds_alternative<Image*>(entry.target)) << "row " << row;
            EXPECT_EQ(std::get<Image*>(entry.target), &imageTable[static_cast<std::size_t>(pictureSlots[row])]) << "row " << row;
        } else {
            ASSERT_TRUE(std::holds_alternative<Drawing*>(entry.target)) << "row " << row;
            EXPECT_EQ(std::get<Drawing*>(entry.target), &drawingTable[static_cast<std::size_t>(row - 13)]) << "row " << row;
        }
    }
}

TEST_F(AssetsTest, CompleteDataSetFillsEverySlot)
{
    writeDataSet([](int) { return true; });
    testing::internal::CaptureStderr();
    loadAssets();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const std::set<int> filled = {1, 2, 3, 4, 5, 9, 10, 11, 17, 18, 19, 20, 21};
    for (int slot = 0; slot < imageSlots; ++slot) {
        const Image& image = imageTable[static_cast<std::size_t>(slot)];
        EXPECT_EQ(image.pixels.empty(), !filled.contains(slot)) << "slot " << slot;
    }
    for (int row = 0; row < 13; ++row) {
        const Image& image = *std::get<Image*>(assetTable[static_cast<std::size_t>(row)].target);
        const int width = row == 5 ? 5 : row + 1;
        EXPECT_EQ(image.width, width) << "row " << row;
        EXPECT_EQ(image.height, 2) << "row " << row;
        EXPECT_EQ(image.pixels.size(), static_cast<std::size_t>(width * 2)) << "row " << row;
        EXPECT_EQ(image.pixels[1], makePixel(30, 20, 1, 255)) << "row " << row;
    }
    for (int slot = 0; slot < drawingSlots; ++slot)
        EXPECT_EQ(drawingTable[static_cast<std::size_t>(slot)].strokeCount, slot + 1) << "drawing " << slot;

    // The dots picture twice, as two pictures of their own.
    Image& dots1 = imageTable[18];
    Image& dots2 = imageTable[19];
    EXPECT_EQ(dots1.pixels, dots2.pixels);
    EXPECT_NE(dots1.pixels.data(), dots2.pixels.data());
    dots1.pixels[0] = 0;
    EXPECT_NE(dots2.pixels[0], 0u);

    freeAssets();
    for (const Image& image : imageTable) {
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(image.height, 0);
    }
    for (int slot = 0; slot < drawingSlots; ++slot)
        EXPECT_EQ(drawingTable[static_cast<std::size_t>(slot)].strokeCount, slot + 1) << "drawings stay";
}

TEST_F(AssetsTest, MissingFilesAreReportedAndTheRestLoads)
{
    writeDataSet([](int row) { return row % 2 == 0; });
    testing::internal::CaptureStderr();
    loadAssets();
    const std::string errors = testing::internal::GetCapturedStderr();

    int missing = 0;
    for (int row = 0; row < assetRows; ++row) {
        const AssetEntry& entry = assetTable[static_cast<std::size_t>(row)];
        const bool present = fs::exists(entry.path);
        missing += !present;
        EXPECT_EQ(errors.find(entry.path) != std::string::npos, !present) << entry.path << " named in the messages";
        if (row < 13) {
            const Image& image = *std::get<Image*>(entry.target);
            EXPECT_EQ(image.pixels.empty(), !present) << entry.path;
        } else {
            const Drawing& drawing = *std::get<Drawing*>(entry.target);
            EXPECT_EQ(drawing.strokeCount, present ? row - 12 : 0) << entry.path;
        }
    }
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), missing) << errors;
    EXPECT_NE(errors.find("ERROR!!! data2/demo.gml NOT FOUND!!\n"), std::string::npos);
    EXPECT_NE(errors.find("data2/mini_dunmoth.tga: cannot open TGA picture"), std::string::npos);
    freeAssets();
}

} // namespace
} // namespace velq

namespace velq {
namespace {

// A console whose keyboard has Esc waiting once the program has looked `quiet` times.
class EscAfterConsole final : public Console {
public:
    explicit EscAfterConsole(int quiet) : quiet_(quiet) {}
    void setTitle(const char*) override {}
    void configure(int, int, bool) override {}
    bool present(const CellBuffer&, ConstCanvasView) override { return true; }
    bool keyWaiting() override { return --quiet_ < 0; }
    int readKey() override { return keyEscape; }

private:
    int quiet_;
};

// Esc between two rows: the rows before it are loaded, none after, and quitFlag tells the show.
TEST_F(AssetsTest, EscBetweenRowsStopsLoading)
{
    writeDataSet([](int) { return true; });
    EscAfterConsole console(3);
    Console* previous = outputHandle;
    outputHandle = &console;
    const bool loaded = loadAssets();
    outputHandle = previous;
    EXPECT_FALSE(loaded);
    EXPECT_EQ(quitFlag, 1);
    for (int row = 0; row < 13; ++row)
        EXPECT_EQ(std::get<Image*>(assetTable[static_cast<std::size_t>(row)].target)->pixels.empty(), row >= 3)
            << "row " << row;
    EXPECT_EQ(drawingTable[0].strokeCount, 0);
    freeAssets();
}

} // namespace
} // namespace velq
