// The default data set: generated twice it is the same, independent readers accept every file,
// and the module's sync commands cover the whole show.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>
#include <xmp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "decoded_picture.h"
#include "display/canvas.h"
#include "display/cell_converter.h"
#include "display/glyph_renderer.h"
#include "gml/drawing_scene.h"
#include "gml/drawing_slots.h"
#include "gml/stroke_renderer.h"
#include "process_helpers.h"

#if __has_include("gml/gml_reader.h")
#include "gml/gml_reader.h"
#define VELQ_HAVE_GML_READER 1
#endif

namespace velq {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool generate(const fs::path& dir)
{
    const std::string command = std::string(VELQ_BINARY_DIR) + "/makedata '" + dir.string() + "'";
    return std::system(command.c_str()) == 0;
}

// One generated data set shared by the tests of this file.
class MakeData : public ::testing::Test {
protected:
    static inline std::optional<TempDir> scratch;
    static inline fs::path dir;
    static void SetUpTestSuite()
    {
        scratch.emplace("velq-makedata-");
        dir = scratch->path() / "data2"; // a folder the generator makes itself
        ASSERT_TRUE(generate(dir));
    }
    static void TearDownTestSuite() { scratch.reset(); }
};

const std::vector<std::string> gmlFiles{
    "text.gml",     "mode.gml",       "demo.gml",        "compo.gml",    "grubix.gml",    "wexhall.gml",
    "plumox.gml",   "kelvaro.gml",    "dunmoth.gml",     "vintrel2.gml", "velqIsBack.gml", "bringYoDemo.gml",
    "sameDate.gml", "sameRules.gml",  "sameGoal.gml",    "makeItNice.gml", "beeThaKing.gml"};

TEST_F(MakeData, TwoGenerationsAreByteIdentical)
{
    const TempDir secondScratch("velq-makedata-");
    const fs::path second = secondScratch.path() / "data2";
    ASSERT_TRUE(generate(second));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    std::set<std::string> secondNames;
    for (const auto& entry : fs::directory_iterator(second)) secondNames.insert(entry.path().filename().string());
    EXPECT_EQ(names, secondNames);
    EXPECT_EQ(names.size(), 12u + 17u + 1u); // 12 pictures (dots.tga fills two slots), 17 drawings, the module
    for (const std::string& name : names)
        EXPECT_EQ(readBytes(dir / name), readBytes(second / name)) << name;
    fs::remove_all(second);
}

// ---- Pictures ---------------------------------------------------------------------------------

TEST_F(MakeData, PicturesLoadWithTheirExpectedSizes)
{
    struct Expect {
        const char* name;
        int width, height; // 0: any
        bool alpha;        // needs transparent pixels
        bool powerOfTwo;
        bool square;
    };
    const Expect pictures[] = {
        {"logo_qIV.tga", 160, 100, true, false, false},    {"ttl1.tga", 160, 100, true, false, false},
        {"ttl2.tga", 160, 100, true, false, false},        {"ttl3.tga", 160, 100, true, false, false},
        {"grtz.tga", 160, 0, true, false, false},          {"mini_kelvaro.tga", 0, 16, false, false, false},
        {"mini_dunmoth.tga", 0, 16, false, false, false},  {"mini_vintrel.tga", 0, 16, false, false, false},
        {"misc_stuff.tga", 160, 100, true, false, false},  {"dots.tga", 0, 0, true, true, true},
        {"blacken.tga", 160, 100, true, false, false},     {"pink_tile.tga", 0, 0, false, true, false},
    };
    for (const Expect& e : pictures) {
        SCOPED_TRACE(e.name);
        const DecodedPicture picture = decodePicture(dir / e.name, 4);
        ASSERT_TRUE(picture) << picture.error;
        const int w = picture.width, h = picture.height;
        const std::uint8_t* pixels = picture.pixels.data();
        if (e.width) {
            EXPECT_EQ(w, e.width);
        }
        if (e.height) {
            EXPECT_EQ(h, e.height);
        }
        if (std::string(e.name) == "grtz.tga") {
            EXPECT_EQ(h % 100, 0);
            EXPECT_GE(h, 300);
        }
        if (std::string(e.name).starts_with("mini_")) {
            EXPECT_LE(w, 156); // drawn with its right edge 4 pixels from the canvas edge
        }
        if (e.powerOfTwo) {
            EXPECT_EQ(w & (w - 1), 0);
            EXPECT_EQ(h & (h - 1), 0);
        }
        if (e.square) {
            EXPECT_EQ(w, h);
        }
        int transparent = 0, black = 0;
        for (int i = 0; i < w * h; ++i) {
            transparent += pixels[i * 4 + 3] < 255;
            black += pixels[i * 4] == 0 && pixels[i * 4 + 1] == 0 && pixels[i * 4 + 2] == 0;
        }
        if (e.alpha) {
            EXPECT_GT(transparent, 0);
        }
        if (std::string(e.name) == "blacken.tga") {
            EXPECT_EQ(black, w * h);                // black everywhere...
            for (int i = 0; i < w * h; ++i) {       // ...and neither clear nor opaque anywhere
                ASSERT_GT(pixels[i * 4 + 3], 0);
                ASSERT_LT(pixels[i * 4 + 3], 255);
            }
        }

        const std::string identify = "identify -format '%w %h' '" + (dir / e.name).string() + "' 2>/dev/null";
        FILE* pipe = popen(identify.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        int iw = 0, ih = 0;
        EXPECT_EQ(std::fscanf(pipe, "%d %d", &iw, &ih), 2);
        pclose(pipe);
        EXPECT_EQ(iw, w);
        EXPECT_EQ(ih, h);
    }
}


// Each badge spells its group's name in capitals whose strokes fill whole cells of the
// picture (2x2 pixels); a letter that recurs is drawn the same each time, and any two letters
// differ in at least three cells, so none reads as another (the old badges' D read as O).
TEST_F(MakeData, BadgeLettersCannotBeConfused)
{
    const std::map<std::string, std::string> badges{
        {"mini_kelvaro.tga", "KELVARO"}, {"mini_dunmoth.tga", "DUNMOTH"}, {"mini_vintrel.tga", "VINTREL"}};
    std::map<char, std::vector<std::string>> letters; // columns of cells, top row first
    for (const auto& [file, name] : badges) {
        SCOPED_TRACE(file);
        const DecodedPicture badge = decodePicture(dir / file, 3);
        ASSERT_TRUE(badge) << badge.error;
        ASSERT_EQ(badge.width % 2, 0);
        auto white = [&](int x, int y) {
            const std::uint8_t* p = &badge.pixels[static_cast<std::size_t>((y * badge.width + x) * 3)];
            return p[0] == 255 && p[1] == 255 && p[2] == 255;
        };
        std::vector<std::string> columns;
        for (int cx = 0; cx < badge.width / 2; ++cx) {
            std::string column;
            for (int cy = 0; cy < badge.height / 2; ++cy) {
                const int lit = white(2 * cx, 2 * cy) + white(2 * cx + 1, 2 * cy) + white(2 * cx, 2 * cy + 1) +
                                white(2 * cx + 1, 2 * cy + 1);
                EXPECT_TRUE(lit == 0 || lit == 4) << "a stroke splits the cell at " << cx << ", " << cy;
                column += lit == 4 ? '#' : '.';
            }
            columns.push_back(column);
        }
        // Letters are runs of columns with writing, apart from each other by empty ones.
        std::vector<std::vector<std::string>> found;
        bool inLetter = false;
        for (const std::string& column : columns) {
            const bool written = column.find('#') != std::string::npos;
            if (written && !inLetter) found.emplace_back();
            if (written) found.back().push_back(column);
            inLetter = written;
        }
        ASSERT_EQ(found.size(), name.size());
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (letters.contains(name[i])) {
                EXPECT_EQ(letters[name[i]], found[i]) << name[i] << " drawn two ways";
            }
            letters[name[i]] = found[i];
        }
    }
    int closest = 1 << 20;
    for (const auto& [a, cellsA] : letters)
        for (const auto& [b, cellsB] : letters) {
            if (a >= b) continue;
            int differ = 0;
            for (std::size_t x = 0; x < std::max(cellsA.size(), cellsB.size()); ++x)
                for (std::size_t y = 0; y < 8; ++y) {
                    const char ca = x < cellsA.size() ? cellsA[x][y] : '.', cb = x < cellsB.size() ? cellsB[x][y] : '.';
                    differ += ca != cb;
                }
            closest = std::min(closest, differ);
            EXPECT_GE(differ, 3) << a << " and " << b;
        }
    std::printf("%zu letters on the badges; the closest two differ in %d cells\n", letters.size(), closest);
}

// ---- Drawings ---------------------------------------------------------------------------------

struct Point {
    double x, y, t;
};

// A plain reading of the points as the writer lays them out, one pt element per line.
std::vector<std::vector<Point>> readStrokes(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::vector<Point>> strokes;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("<stroke>") != std::string::npos) strokes.emplace_back();
        Point p{};
        if (std::sscanf(line.c_str(), " <pt><x>%lf</x><y>%lf</y><t>%lf</t></pt>", &p.x, &p.y, &p.t) == 3 &&
            !strokes.empty())
            strokes.back().push_back(p);
    }
    return strokes;
}

TEST_F(MakeData, DrawingsAreWellFormedAndWithinLimits)
{
    for (const std::string& name : gmlFiles) {
        SCOPED_TRACE(name);
        const std::string xmllint = "xmllint --noout '" + (dir / name).string() + "'";
        EXPECT_EQ(std::system(xmllint.c_str()), 0);

        const auto strokes = readStrokes(dir / name);
        ASSERT_GE(strokes.size(), 1u);
        EXPECT_LE(strokes.size(), 64u);
        double previous = -1;
        int slowSegments = 0, fastSegments = 0;
        for (const auto& stroke : strokes) {
            ASSERT_GE(stroke.size(), 2u);
            EXPECT_LE(stroke.size(), 512u);
            for (std::size_t i = 0; i < stroke.size(); ++i) {
                const Point& p = stroke[i];
                EXPECT_GE(p.x, 0.0);
                EXPECT_LE(p.x, 1.0);
                EXPECT_GE(p.y, 0.0);
                EXPECT_LE(p.y, 1.0);
                EXPECT_GT(p.t, previous); // time runs on, across strokes too
                previous = p.t;
                if (i == 0) continue;
                // The show's speed measure: slow segments widen the brush, fast ones thin it.
                const Point& q = stroke[i - 1];
                const double speed = (160 * std::abs(p.x - q.x) + 160 * std::abs(p.y - q.y)) / (p.t - q.t) / 50;
                slowSegments += speed < 3;
                fastSegments += speed > 5;
            }
        }
        EXPECT_GT(slowSegments, 5);
        EXPECT_GT(fastSegments, 5);
    }
}

#ifdef VELQ_HAVE_GML_READER
// Works whichever way the reader takes its target.
template <class D>
void readWithOurReader(const char* path, D& drawing)
{
    if constexpr (requires { loadDrawing(path, drawing); }) loadDrawing(path, drawing);
    else loadDrawing(path, &drawing);
}

TEST_F(MakeData, OurReaderFindsTheStrokes)
{
    static Drawing drawing;
    for (const std::string& name : gmlFiles) {
        SCOPED_TRACE(name);
        drawing = Drawing{};
        readWithOurReader((dir / name).c_str(), drawing);
        const auto strokes = readStrokes(dir / name);
        ASSERT_EQ(drawing.strokeCount, static_cast<int>(strokes.size()));
        EXPECT_STREQ(drawing.gmlVersion.data(), "1.0");
        for (int s = 0; s < drawing.strokeCount; ++s) {
            const Stroke& stroke = drawing.strokes[s];
            ASSERT_EQ(stroke.pointCount, static_cast<int>(strokes[s].size()));
            for (int i = 0; i < stroke.pointCount; ++i) {
                EXPECT_NEAR(stroke.points[i].x, strokes[s][i].x, 1e-5);
                EXPECT_NEAR(stroke.points[i].y, strokes[s][i].y, 1e-5);
                EXPECT_NEAR(stroke.times[i], strokes[s][i].t, 1e-4);
                if (i > 0) {
                    EXPECT_GT(stroke.times[i], stroke.times[i - 1]);
                }
            }
        }
    }
}
#endif

// ---- The module -------------------------------------------------------------------------------

struct OpenMpt {
    openmpt_module* module = nullptr;
    std::vector<std::string> log;
    explicit OpenMpt(const std::vector<unsigned char>& bytes)
    {
        module = openmpt_module_create_from_memory2(
            bytes.data(), bytes.size(),
            [](const char* message, void* user) { static_cast<OpenMpt*>(user)->log.emplace_back(message); }, this,
            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    ~OpenMpt()
    {
        if (module) openmpt_module_destroy(module);
    }
    OpenMpt(const OpenMpt&) = delete;
    OpenMpt& operator=(const OpenMpt&) = delete;
};

struct Command {
    int value;
    double seconds; // song time of its row
};

// Every Zxx of the module in play order, read through the pattern data.
std::vector<Command> syncCommands(openmpt_module* module)
{
    std::vector<Command> commands;
    const int channels = openmpt_module_get_num_channels(module);
    for (int order = 0; order < openmpt_module_get_num_orders(module); ++order) {
        const int pattern = openmpt_module_get_order_pattern(module, order);
        for (int row = 0; row < openmpt_module_get_pattern_num_rows(module, pattern); ++row)
            for (int channel = 0; channel < channels; ++channel) {
                const char* effect = openmpt_module_format_pattern_row_channel_command(
                    module, pattern, row, channel, OPENMPT_MODULE_COMMAND_EFFECT);
                const bool isZ = effect && effect[0] == 'Z';
                openmpt_free_string(effect);
                if (!isZ) continue;
                const double seconds = openmpt_module_set_position_order_row(module, order, row);
                commands.push_back({openmpt_module_get_pattern_row_channel_command(
                                        module, pattern, row, channel, OPENMPT_MODULE_COMMAND_PARAMETER),
                                    seconds});
            }
    }
    openmpt_module_set_position_seconds(module, 0);
    return commands;
}

TEST_F(MakeData, ModuleLoadsCleanlyAndBothPlayersAgreeOnItsLength)
{
    const OpenMpt mpt(readBytes(dir / "velq4.xm"));
    ASSERT_NE(mpt.module, nullptr);
    for (const std::string& message : mpt.log) ADD_FAILURE() << "libopenmpt: " << message;
    const double seconds = openmpt_module_get_duration_seconds(mpt.module);
    EXPECT_GE(seconds, 120.0);
    EXPECT_LE(seconds, 240.0);

    xmp_context xmp = xmp_create_context();
    ASSERT_EQ(xmp_load_module(xmp, const_cast<char*>((dir / "velq4.xm").c_str())), 0);
    ASSERT_EQ(xmp_start_player(xmp, 44100, 0), 0);
    xmp_frame_info info{};
    xmp_get_frame_info(xmp, &info);
    EXPECT_NEAR(info.total_time / 1000.0, seconds, seconds * 0.01);
    xmp_end_player(xmp);
    xmp_release_module(xmp);
    xmp_free_context(xmp);
}

TEST_F(MakeData, SyncCommandsCoverTheWholeShow)
{
    const OpenMpt mpt(readBytes(dir / "velq4.xm"));
    ASSERT_NE(mpt.module, nullptr);
    const std::vector<Command> commands = syncCommands(mpt.module);
    ASSERT_FALSE(commands.empty());

    // Walk the commands as the director would and record what the show got to do.
    std::set<int> scenes, tunnelVariants, overlaysA, overlaysB, drawings, sideBands, effectBits, letterbox;
    int scene = -1, barSteps = 0, rotozoomRestarts = 0, page = -1, maxPage = -1, ends = 0;
    bool scrollerOffAfterPages = false;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const int v = commands[i].value, n = v & 15;
        switch (v >> 4) {
        case 0:
            scene = n;
            scenes.insert(n);
            break;
        case 1:
            if (scene == 0) tunnelVariants.insert(n);
            if (scene == 1) ++barSteps;
            if (scene == 2) ++rotozoomRestarts;
            break;
        case 2: overlaysA.insert(n); break;
        case 3: overlaysB.insert(n); break;
        case 4:
            for (int bit = 0; bit < 4; ++bit)
                if (n >> bit & 1) effectBits.insert(bit);
            break;
        case 5:
            if (v == 0x51) maxPage = std::max(maxPage, ++page);
            if (v == 0x50) {
                scrollerOffAfterPages = maxPage >= 0;
                page = -1;
            }
            break;
        case 6:
        case 7:
            drawings.insert(v - 0x60);
            break;
        case 8: sideBands.insert(n); break;
        case 9: letterbox.insert(v); break;
        case 15:
            if (v == 0xFF) {
                ++ends;
                EXPECT_EQ(i, commands.size() - 1) << "0xFF must be the last command";
            }
            break;
        }
        // One command per row: the show's queue holds ten and is drained once a frame.
        if (i > 0) {
            EXPECT_GT(commands[i].seconds, commands[i - 1].seconds) << "command " << i;
        }
    }
    EXPECT_EQ(scenes, (std::set<int>{0, 1, 2, 3, 4})); // 4: no scene, the picture fades
    EXPECT_EQ(tunnelVariants, (std::set<int>{0, 1, 2, 3}));
    EXPECT_GE(barSteps, 8);
    EXPECT_GE(rotozoomRestarts, 3);
    EXPECT_EQ(overlaysA, (std::set<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(overlaysB, (std::set<int>{0, 1, 2, 3, 9, 10, 11, 12, 13}));
    std::set<int> allDrawings{0};
    for (int d = 1; d <= 17; ++d) allDrawings.insert(d);
    EXPECT_EQ(drawings, allDrawings);
    EXPECT_EQ(effectBits, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(sideBands, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(letterbox, (std::set<int>{0x90, 0x91, 0x92}));
    EXPECT_EQ(ends, 1);

    // Every page of the greetings strip, then off.
    const DecodedPicture greetings = decodePicture(dir / "grtz.tga", 4);
    ASSERT_TRUE(greetings) << greetings.error;
    EXPECT_EQ(maxPage, greetings.height / 100 - 1);
    EXPECT_TRUE(scrollerOffAfterPages);
}

TEST_F(MakeData, MusicPeaksBelowFullScaleAndIsNeverSilentForLong)
{
    const OpenMpt mpt(readBytes(dir / "velq4.xm"));
    ASSERT_NE(mpt.module, nullptr);
    const std::vector<Command> commands = syncCommands(mpt.module);
    ASSERT_FALSE(commands.empty());
    const double showEnd = commands.back().seconds;

    constexpr int rate = 44100, window = rate / 4;
    std::vector<float> buffer(2 * window);
    double peak = 0, time = 0, silentRun = 0, longestSilence = 0;
    for (;;) {
        const std::size_t frames =
            openmpt_module_read_interleaved_float_stereo(mpt.module, rate, window, buffer.data());
        if (frames == 0 || time >= showEnd) break;
        double energy = 0;
        for (std::size_t i = 0; i < 2 * frames; ++i) {
            peak = std::max(peak, static_cast<double>(std::abs(buffer[i])));
            energy += buffer[i] * buffer[i];
        }
        const double rms = std::sqrt(energy / (2 * frames));
        silentRun = rms < 0.003 ? silentRun + 0.25 : 0;
        longestSilence = std::max(longestSilence, silentRun);
        time += static_cast<double>(frames) / rate;
    }
    EXPECT_LT(peak, 0.98);
    EXPECT_GT(peak, 0.2);
    EXPECT_LE(longestSilence, 1.0);
}


TEST_F(MakeData, FlashesAndCutsFallOnTheKick)
{
    const OpenMpt mpt(readBytes(dir / "velq4.xm"));
    ASSERT_NE(mpt.module, nullptr);
    openmpt_module* module = mpt.module;
    constexpr int kickChannel = 0, syncChannel = 9;
    int checked = 0;
    for (int order = 0; order < openmpt_module_get_num_orders(module); ++order) {
        const int pattern = openmpt_module_get_order_pattern(module, order);
        const int rows = openmpt_module_get_pattern_num_rows(module, pattern);
        auto kickAt = [&](int row) {
            return openmpt_module_get_pattern_row_channel_command(module, pattern, row, kickChannel,
                                                                  OPENMPT_MODULE_COMMAND_NOTE) != 0;
        };
        bool anyKick = false;
        for (int row = 0; row < rows; ++row) anyKick = anyKick || kickAt(row);
        for (int row = 0; row < rows; ++row) {
            const char* effect = openmpt_module_format_pattern_row_channel_command(module, pattern, row, syncChannel,
                                                                                   OPENMPT_MODULE_COMMAND_EFFECT);
            const bool isZ = effect && effect[0] == 'Z';
            openmpt_free_string(effect);
            if (!isZ) continue;
            const int value = openmpt_module_get_pattern_row_channel_command(module, pattern, row, syncChannel,
                                                                             OPENMPT_MODULE_COMMAND_PARAMETER);
            const bool isFlash = value >> 4 == 4 && (value & 1);
            const bool isCut = value >> 4 == 0;
            if (!isFlash && !isCut) continue;
            ++checked;
            // Where the drums rest, the beat itself.
            EXPECT_TRUE(anyKick ? kickAt(row) : row % 4 == 0)
                << (isFlash ? "flash" : "cut") << " off the kick at order " << order << " row " << row;
        }
    }
    EXPECT_GT(checked, 20);
}


// ---- The show as it plays ----------------------------------------------------------------------
//
// One capture of the whole default show, shared by the checks below: the cells of every frame,
// the commands each frame received and the sound.

struct CapturedShow {
    static constexpr int fps = 25;
    std::vector<int> times;                     // t_ms of each frame
    std::vector<std::vector<int>> events;       // commands popped in each frame
    std::vector<std::vector<std::uint8_t>> cells; // 8000 bytes a frame: glyph, attribute
    std::vector<float> left, right;             // audio, -1..1
    int rate = 44100;
};

std::vector<int> parseEvents(const std::string& field)
{
    std::vector<int> values;
    std::size_t start = 0;
    while (start < field.size()) {
        const std::size_t comma = field.find(',', start);
        const std::string one = field.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!one.empty()) values.push_back(std::stoi(one, nullptr, 16));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return values;
}

bool readWav(const fs::path& path, CapturedShow& show)
{
    const std::vector<unsigned char> bytes = readBytes(path);
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "data") {
            const std::size_t frames = std::min<std::size_t>(size, bytes.size() - at - 8) / 4;
            for (std::size_t i = 0; i < frames; ++i) {
                const std::size_t p = at + 8 + i * 4;
                show.left.push_back(static_cast<std::int16_t>(bytes[p] | bytes[p + 1] << 8) / 32768.0f);
                show.right.push_back(static_cast<std::int16_t>(bytes[p + 2] | bytes[p + 3] << 8) / 32768.0f);
            }
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

class ShowCheck : public MakeData {
protected:
    static inline CapturedShow show;
    static void SetUpTestSuite()
    {
        MakeData::SetUpTestSuite();
        const fs::path root = dir.parent_path();
        const std::string command = "cd '" + root.string() + "' && '" + VELQ_BINARY_DIR +
                                    "/velq13' --capture out --fps " + std::to_string(CapturedShow::fps) +
                                    " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream tsv(root / "out" / "frames.tsv");
        std::string line;
        std::getline(tsv, line); // header
        while (std::getline(tsv, line)) {
            const auto tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
            show.times.push_back(std::stoi(line.substr(tab1 + 1, tab2 - tab1 - 1)));
            show.events.push_back(parseEvents(tab2 == std::string::npos ? "" : line.substr(tab2 + 1)));
        }
        const std::vector<unsigned char> cells = readBytes(root / "out" / "cells.bin");
        for (std::size_t at = 0; at + 2 * consoleCells <= cells.size(); at += 2 * consoleCells)
            show.cells.emplace_back(cells.begin() + static_cast<long>(at),
                                    cells.begin() + static_cast<long>(at + 2 * consoleCells));
        ASSERT_TRUE(readWav(root / "out" / "audio.wav", show));
        ASSERT_EQ(show.cells.size(), show.times.size());
        fs::remove_all(root / "out");
    }
};

// A cell as the eye sees it: foreground and background mixed by how much of the cell the
// glyph covers.
struct Colour {
    double r = 0, g = 0, b = 0;
};

Colour cellColour(std::uint8_t glyph, std::uint8_t attribute)
{
    int mask = 0;
    for (int m = 0; m < 16; ++m)
        if (glyphTable[static_cast<std::size_t>(m)] == glyph) mask = m;
    const double cover = std::popcount(static_cast<unsigned>(mask)) / 4.0;
    const Rgb fg = consolePalette[attribute & 15], bg = consolePalette[attribute >> 4];
    return {fg.red * cover + bg.red * (1 - cover), fg.green * cover + bg.green * (1 - cover),
            fg.blue * cover + bg.blue * (1 - cover)};
}

double distance(Colour a, Colour b)
{
    return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b));
}

Colour meanColour(const std::vector<Colour>& cs)
{
    Colour m;
    for (const Colour& c : cs) {
        m.r += c.r / static_cast<double>(cs.size());
        m.g += c.g / static_cast<double>(cs.size());
        m.b += c.b / static_cast<double>(cs.size());
    }
    return m;
}

// Root mean square distance from the mean colour (plus one, so a flat field does not divide
// by zero).
double colourSpread(const std::vector<Colour>& cs, Colour mean)
{
    double sum = 0;
    for (const Colour& c : cs) sum += distance(c, mean) * distance(c, mean);
    return std::sqrt(sum / static_cast<double>(cs.size())) + 1;
}

// How well a word stands apart from what is around it, as a signal-to-noise figure: the
// distance between the mean colours of the cells its strokes cover and of the cells near them
// (one or two cells away), over the spread of both; and the distance to the background beyond
// (three to five cells away) over that background's own spread. The smaller of the two counts:
// a word lost in its own colours, under black or in confetti scores low on one of them.
struct StandOut {
    double nearFigure, farFigure;
    double figure() const { return std::min(nearFigure, farFigure); }
};

StandOut standOut(const std::vector<Colour>& ink, const std::vector<Colour>& near, const std::vector<Colour>& far)
{
    const Colour mi = meanColour(ink), mn = meanColour(near), mf = meanColour(far);
    const double si = colourSpread(ink, mi), sn = colourSpread(near, mn), sf = colourSpread(far, mf);
    return {distance(mi, mn) / std::sqrt((si * si + sn * sn) / 2), distance(mi, mf) / sf};
}

// The drawing scene renders into the canvas; the small logos are pictures, checked apart.
void strokesOnly(const Drawing* drawing, std::int32_t timeMs, float from, float to, std::uint32_t color,
                 std::int32_t x, std::int32_t y, float scale)
{
    drawStrokes(drawing, timeMs, from, to, color, x, y, scale);
}
void noPicture(const Image&, std::int32_t, std::int32_t) {}
std::int32_t recordedFactor = 0;
void recordFactor(const Drawing*, std::int32_t timeMs, float, float, std::uint32_t, std::int32_t, std::int32_t, float)
{
    recordedFactor = timeMs;
}

TEST_F(ShowCheck, EveryDrawingStandsOutWhenComplete)
{
    std::array<Drawing, drawingSlots>& drawings = drawingTable;
    for (std::size_t i = 0; i < gmlFiles.size(); ++i) ASSERT_EQ(loadDrawing((dir / gmlFiles[i]).c_str(), &drawings[i]), DrawingLoad::loaded);
    const CanvasView pixels = createCanvas();

    for (int index = 0; index < drawingSlots; ++index) {
        SCOPED_TRACE(gmlFiles[static_cast<std::size_t>(index)]);
        // The replay speed, as the scene hands it to the renderer one millisecond in.
        drawingScene(1, index, SceneOutput{recordFactor, noPicture});
        const Drawing& drawing = drawings[static_cast<std::size_t>(index)];
        double last = 0;
        for (int s = 0; s < drawing.strokeCount; ++s)
            last = std::max(last, static_cast<double>(drawing.strokes[s].times[drawing.strokes[s].pointCount - 1]));
        const int completeMs = static_cast<int>(std::ceil(last * 1000 / recordedFactor));

        // Where it starts and the frame at which it is complete, or the last frame it is shown.
        std::size_t start = show.times.size(), at = 0;
        for (std::size_t f = 0; f < show.times.size(); ++f) {
            for (int e : show.events[f]) {
                if (e == 0x61 + index) start = f;
                else if (start < f && (e == 0x60 || (e > 0x60 && e <= 0x71))) start = show.times.size() + 1;
            }
            if (start < show.times.size() && f > start) {
                at = f;
                if (show.times[f] - show.times[start] >= completeMs) break;
            }
        }
        ASSERT_LT(start, show.times.size()) << "never shown";
        const int elapsed = show.times[at] - show.times[start];

        clearCanvas(0);
        drawingScene(elapsed, index, SceneOutput{strokesOnly, noPicture});
        CellBuffer alone;
        convertCanvas(pixels, alone);
        std::vector<bool> inked(consoleCells);
        for (int c = 0; c < consoleCells; ++c) {
            const Colour colour = cellColour(static_cast<std::uint8_t>(alone[c].character),
                                             static_cast<std::uint8_t>(alone[c].attributes));
            inked[c] = colour.r + colour.g + colour.b > 60;
        }
        // The cells within distance 2 and within distance 5 of an inked cell.
        auto within = [&](int row, int column, int reach) {
            for (int y = std::max(0, row - reach); y <= std::min(consoleRows - 1, row + reach); ++y)
                for (int x = std::max(0, column - reach); x <= std::min(consoleColumns - 1, column + reach); ++x)
                    if (inked[static_cast<std::size_t>(y * consoleColumns + x)]) return true;
            return false;
        };
        std::vector<Colour> ink, near, far;
        const std::vector<std::uint8_t>& frame = show.cells[at];
        for (int row = 0; row < consoleRows; ++row)
            for (int column = 0; column < consoleColumns; ++column) {
                const int c = row * consoleColumns + column;
                const Colour seen = cellColour(frame[2 * static_cast<std::size_t>(c)],
                                               frame[2 * static_cast<std::size_t>(c) + 1]);
                if (inked[static_cast<std::size_t>(c)]) ink.push_back(seen);
                else if (within(row, column, 2)) near.push_back(seen);
                else if (within(row, column, 5)) far.push_back(seen);
            }
        ASSERT_GE(ink.size(), 20u) << "too little of it on screen";
        const StandOut score = standOut(ink, near, far);
        std::printf("%-16s at %6d ms (+%4d ms): %4zu cells, stands out %.2f (near %.2f, beyond %.2f)\n",
                    gmlFiles[static_cast<std::size_t>(index)].c_str(), show.times[at], elapsed, ink.size(),
                    score.figure(), score.nearFigure, score.farFigure);
        // Measured on the show before this check: the readable words scored 1.32 and more, the
        // squeezed, confetti-covered and dark-on-busy ones 0.82 and less. The phrases that fill
        // the screen leave little background beyond them and carry their own white-and-black
        // rim; they are held to their near figure, on which they scored 0.85 to 1.22.
        if (ink.size() < consoleCells / 5) {
            EXPECT_GE(score.figure(), 1.0);
        } else {
            EXPECT_GE(score.nearFigure, 0.8);
        }
    }
}


// ---- Blow-outs, lulls and the ending, frame by frame ---------------------------------------------

// What a cell of a frame looks like.
Colour seenCell(const std::vector<std::uint8_t>& frame, int c)
{
    return cellColour(frame[2 * static_cast<std::size_t>(c)], frame[2 * static_cast<std::size_t>(c) + 1]);
}

double brightness(const std::vector<std::uint8_t>& frame)
{
    double sum = 0;
    for (int c = 0; c < consoleCells; ++c) {
        const Colour colour = seenCell(frame, c);
        sum += (colour.r + colour.g + colour.b) / (3 * 255.0);
    }
    return sum / consoleCells;
}

bool nearBlack(Colour c) { return c.r + c.g + c.b < 30; }

double blackShare(const std::vector<std::uint8_t>& frame)
{
    int black = 0;
    for (int c = 0; c < consoleCells; ++c) black += nearBlack(seenCell(frame, c));
    return static_cast<double>(black) / consoleCells;
}

// The share of the cells taken by the commonest colour other than black.
double oneColourShare(const std::vector<std::uint8_t>& frame)
{
    std::map<std::array<int, 3>, int> counts;
    int most = 0;
    for (int c = 0; c < consoleCells; ++c) {
        const Colour colour = seenCell(frame, c);
        if (nearBlack(colour)) continue;
        most = std::max(most, ++counts[{static_cast<int>(colour.r / 32), static_cast<int>(colour.g / 32),
                                         static_cast<int>(colour.b / 32)}]);
    }
    return static_cast<double>(most) / consoleCells;
}

// The frames a flash lights: from the one that takes it for its 500 ms.
std::vector<bool> flashFrames(const CapturedShow& show)
{
    std::vector<bool> lit(show.times.size());
    for (std::size_t f = 0; f < show.times.size(); ++f)
        for (int e : show.events[f])
            if (e >> 4 == 4 && (e & 1))
                for (std::size_t g = f; g < show.times.size() && show.times[g] < show.times[f] + 500; ++g) lit[g] = true;
    return lit;
}

struct Stretch {
    int fromMs = 0, toMs = 0;
    int ms() const { return toMs - fromMs; }
};

// Runs of consecutive frames for which the test holds, each from its first frame's time to the
// time of the frame after its last.
std::vector<Stretch> runsOf(const CapturedShow& show, const std::function<bool(std::size_t)>& holds)
{
    std::vector<Stretch> runs;
    std::optional<std::size_t> from;
    for (std::size_t f = 0; f <= show.times.size(); ++f) {
        const bool in = f < show.times.size() && holds(f);
        if (in && !from) from = f;
        if (!in && from) {
            runs.push_back({show.times[*from], f < show.times.size() ? show.times[f] : show.times.back()});
            from.reset();
        }
    }
    return runs;
}

std::string clock(int ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d:%05.2f", ms / 60000, (ms % 60000) / 1000.0);
    return text;
}

// ---- Every word as the viewer reads it ----------------------------------------------------------
//
// A word is read cell by cell: its ink must fill the cells it crosses (a thin or dashed stroke
// leaves cells half lit, which read as dots), and where the ink meets what is around it the two
// must differ in colour (cyan ink touching a cyan blob loses its edge there). A word is checked
// on every frame on which it is written out whole and inside the picture.


double luminance(Colour c) { return 0.33 * c.r + 0.5 * c.g + 0.17 * c.b; }

// The cells a word's ink covers, drawn alone over black, and how brightly each one is lit.
struct Ink {
    std::vector<int> cells;
    std::vector<double> light;
};

Ink inkOf(const CellBuffer& alone, int fromRow = 0, int toRow = consoleRows)
{
    Ink ink;
    for (int c = fromRow * consoleColumns; c < toRow * consoleColumns; ++c) {
        const Colour colour = cellColour(static_cast<std::uint8_t>(alone[static_cast<std::size_t>(c)].character),
                                         static_cast<std::uint8_t>(alone[static_cast<std::size_t>(c)].attributes));
        if (colour.r + colour.g + colour.b > 60) {
            ink.cells.push_back(c);
            ink.light.push_back(luminance(colour));
        }
    }
    return ink;
}

// A picture's lines of writing: bands of rows holding ink, apart from each other by empty rows.
std::vector<std::pair<int, int>> inkLines(const CellBuffer& alone)
{
    std::vector<std::pair<int, int>> lines;
    int from = -1;
    for (int row = 0; row <= consoleRows; ++row) {
        const bool inked = row < consoleRows && !inkOf(alone, row, row + 1).cells.empty();
        if (inked && from < 0) from = row;
        if (!inked && from >= 0) {
            lines.emplace_back(from, row);
            from = -1;
        }
    }
    return lines;
}

// How a word reads on one frame. Solid: the share of its cells lit at least 60 % as brightly
// as its brightest cell (a hairline or dashed stroke lights a quarter or half of each cell it
// crosses, which reads as dots). Apart: in every stretch of eight columns (about a letter), the
// share of the solid cells that differ by at least half a colour level (128 of 441) from every
// cell beside them that is not ink; the stretch where the word touches a blob of its own colour
// gives the figure.
struct Legibility {
    double solid = 0, apart = 0;
};

Legibility legibility(const Ink& ink, const std::vector<std::uint8_t>& frame)
{
    if (ink.cells.empty()) return {};
    const double brightest = *std::max_element(ink.light.begin(), ink.light.end());
    std::vector<bool> isInk(consoleCells);
    int left = consoleColumns;
    for (int c : ink.cells) {
        isInk[static_cast<std::size_t>(c)] = true;
        left = std::min(left, c % consoleColumns);
    }
    constexpr int sliceColumns = 8;
    std::array<int, consoleColumns / sliceColumns + 1> solidIn{}, apartIn{};
    int solid = 0;
    for (std::size_t i = 0; i < ink.cells.size(); ++i) {
        if (ink.light[i] < 0.6 * brightest) continue;
        ++solid;
        const int c = ink.cells[i], row = c / consoleColumns, column = c % consoleColumns;
        const Colour seen = seenCell(frame, c);
        bool apart = true;
        for (int y = std::max(0, row - 1); y <= std::min(consoleRows - 1, row + 1); ++y)
            for (int x = std::max(0, column - 1); x <= std::min(consoleColumns - 1, column + 1); ++x) {
                const int n = y * consoleColumns + x;
                apart = apart && (isInk[static_cast<std::size_t>(n)] || distance(seen, seenCell(frame, n)) >= 128);
            }
        const auto slice = static_cast<std::size_t>((column - left) / sliceColumns);
        ++solidIn[slice];
        apartIn[slice] += apart;
    }
    double apart = 1;
    for (std::size_t s = 0; s < solidIn.size(); ++s)
        if (solidIn[s] >= 6) apart = std::min(apart, static_cast<double>(apartIn[s]) / solidIn[s]);
    return {static_cast<double>(solid) / static_cast<double>(ink.cells.size()), apart};
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One word's record over the show: on which frames it was whole and how legible it was there.
struct WordRecord {
    std::string name;
    int firstMs = -1;
    int longestWholeMs = 0; // the longest run of consecutive frames with the word whole
    std::vector<double> solid, apart; // on each of those frames that no flash lights
};

// Where a drawing lands and how far its replay has got, as the scene hands it to the renderer.
struct Replay {
    std::int32_t timeMs = 0, x = 0, y = 0;
    float scale = 1;
};
Replay recordedReplay;
void recordReplay(const Drawing*, std::int32_t timeMs, float, float, std::uint32_t, std::int32_t x, std::int32_t y,
                  float scale)
{
    recordedReplay = {timeMs, x, y, scale};
}

// Written out and inside the canvas: every point due and within it.
bool drawingWhole(const Drawing& drawing, const Replay& replay)
{
    for (int s = 0; s < drawing.strokeCount; ++s) {
        const Stroke& stroke = drawing.strokes[s];
        for (int i = 0; i < stroke.pointCount; ++i) {
            if (stroke.times[i] * 1000 > static_cast<double>(replay.timeMs)) return false;
            const double x = replay.x + stroke.points[i].x * 160.0 * replay.scale;
            const double y = replay.y + stroke.points[i].y * 100.0 * replay.scale;
            if (x < 0 || x >= canvasWidth || y < 0 || y >= canvasHeight) return false;
        }
    }
    return true;
}

Image imageFrom(const DecodedPicture& picture)
{
    Image image;
    image.width = static_cast<std::uint16_t>(picture.width);
    image.height = static_cast<std::uint16_t>(picture.height);
    for (std::size_t i = 0; i + 3 < picture.pixels.size(); i += 4)
        image.pixels.push_back(makePixel(picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2],
                                         picture.pixels[i + 3]));
    return image;
}

// A badge is an opaque plate; its writing is what is drawn in white on it.
Image badgeLettering(Image badge)
{
    for (Pixel& p : badge.pixels)
        if ((p & 0xFFFFFFu) != 0xFFFFFFu) p = 0;
    return badge;
}

CellBuffer aloneOverBlack(const std::function<void()>& draw)
{
    const CanvasView pixels = createCanvas();
    clearCanvas(0);
    draw();
    CellBuffer cells;
    convertCanvas(pixels, cells);
    return cells;
}

// The words of the drawings, by drawing number; the three scrolling ones and the three rising
// ones carry no writing (a word cannot stay whole on screen for long at their speeds).
const std::array<const char*, 17> drawingWords{
    "text", "mode", "demo", "compo", "grubix", "wexhall", "plumox", nullptr, nullptr, nullptr,
    "velq is back", "bring yo demo", nullptr, nullptr, nullptr, "make it nice", "bee tha king"};

// Shows that put a picture with writing on screen: the overlay slot's picture at its place.
struct PictureWords {
    const char* file;
    bool badge;
};
const std::map<int, PictureWords> overlayAWords{
    {1, {"logo_qIV.tga", false}}, {2, {"ttl1.tga", false}}, {3, {"ttl2.tga", false}},
    {4, {"ttl3.tga", false}},     {5, {"grtz.tga", false}}};
const std::map<int, PictureWords> overlayBWords{
    {1, {"mini_kelvaro.tga", true}}, {2, {"mini_dunmoth.tga", true}}, {3, {"mini_vintrel.tga", true}}};

TEST_F(ShowCheck, EveryWordIsReadableWholeForOneAndAHalfSeconds)
{
    std::array<Drawing, drawingSlots>& drawings = drawingTable;
    for (std::size_t i = 0; i < gmlFiles.size(); ++i)
        ASSERT_EQ(loadDrawing((dir / gmlFiles[i]).c_str(), &drawings[i]), DrawingLoad::loaded);
    std::map<std::string, Image> pictures;
    for (const auto& table : {overlayAWords, overlayBWords})
        for (const auto& [slot, words] : table) {
            const DecodedPicture decoded = decodePicture(dir / words.file, 4);
            ASSERT_TRUE(decoded) << decoded.error;
            pictures[words.file] = words.badge ? badgeLettering(imageFrom(decoded)) : imageFrom(decoded);
        }
    const DecodedPicture strip = decodePicture(dir / "grtz.tga", 4);
    ASSERT_TRUE(strip) << strip.error;
    const Image greetings = imageFrom(strip);

    const std::vector<bool> lit = flashFrames(show);
    // What is on screen at each frame: the drawing and its start, the overlays, the scroller page.
    std::vector<WordRecord> records;
    std::map<std::string, std::size_t> byKey;
    std::map<std::string, int> runMs;
    int drawing = -1, drawingStart = 0, overlayA = 0, overlayB = 0, page = -1;
    bool scrollerShown = false;
    for (std::size_t f = 0; f < show.times.size(); ++f) {
        for (int e : show.events[f]) {
            if (e >= 0x60 && e <= 0x7F) {
                drawing = e - 0x61;
                drawingStart = show.times[f];
            }
            if (e >> 4 == 2) overlayA = e & 15;
            if (e >> 4 == 3) overlayB = e & 15;
            if (e == 0x50) {
                page = -1;
                scrollerShown = false;
            }
            if (e == 0x51) {
                ++page;
                scrollerShown = true;
            }
            if (e == 0x52) scrollerShown = false;
        }
        // Each piece of writing on screen now, with its cells drawn alone.
        std::vector<std::pair<std::string, CellBuffer>> now;
        auto addPicture = [&](const std::string& key, const Image& image, int x, int y, bool byLines) {
            const CellBuffer alone = aloneOverBlack([&] { blitImage(image, x, y); });
            if (!byLines) {
                now.emplace_back(key, alone);
                return;
            }
            for (const auto& [from, to] : inkLines(alone)) {
                CellBuffer line{};
                for (int c = from * consoleColumns; c < to * consoleColumns; ++c)
                    line[static_cast<std::size_t>(c)] = alone[static_cast<std::size_t>(c)];
                now.emplace_back(key + " line " + std::to_string(from), line);
            }
        };
        const int elapsed = show.times[f] - drawingStart;
        if (drawing >= 0 && drawing < drawingSlots && drawingWords[static_cast<std::size_t>(drawing)]) {
            drawingScene(elapsed == 0 ? 1 : elapsed, drawing, SceneOutput{recordReplay, noPicture});
            if (drawingWhole(drawings[static_cast<std::size_t>(drawing)], recordedReplay))
                now.emplace_back(std::string("drawing ") + drawingWords[static_cast<std::size_t>(drawing)],
                                 aloneOverBlack([&] {
                                     drawingScene(elapsed == 0 ? 1 : elapsed, drawing,
                                                  SceneOutput{strokesOnly, noPicture});
                                 }));
        }
        if (drawing >= 7 && drawing <= 9 && elapsed < 3100) {
            const Image& badge = pictures.at(overlayBWords.at(drawing - 6).file);
            addPicture(std::string("badge ") + overlayBWords.at(drawing - 6).file, badge, 156 - badge.width, 80, false);
        }
        if (overlayAWords.contains(overlayA))
            addPicture(overlayAWords.at(overlayA).file, pictures.at(overlayAWords.at(overlayA).file), 0, 0, true);
        if (overlayBWords.contains(overlayB))
            addPicture(std::string("badge ") + overlayBWords.at(overlayB).file + " (top left)",
                       pictures.at(overlayBWords.at(overlayB).file), 0, 0, false);
        if (scrollerShown && page >= 0)
            addPicture("scroller page " + std::to_string(page), greetings, 0, -100 * page, true);

        const int step = f + 1 < show.times.size() ? show.times[f + 1] - show.times[f] : 0;
        std::set<std::string> seenNow;
        for (const auto& [key, alone] : now) {
            const Ink ink = inkOf(alone);
            if (ink.cells.size() < 4) continue;
            if (!byKey.contains(key)) {
                byKey[key] = records.size();
                records.push_back({key, show.times[f], 0, {}, {}});
            }
            WordRecord& record = records[byKey[key]];
            if (!lit[f]) {
                const Legibility seen = legibility(ink, show.cells[f]);
                record.solid.push_back(seen.solid);
                record.apart.push_back(seen.apart);
            }
            runMs[key] += step;
            record.longestWholeMs = std::max(record.longestWholeMs, runMs[key]);
            seenNow.insert(key);
        }
        for (auto& [key, ms] : runMs)
            if (!seenNow.contains(key)) ms = 0;
    }

    // Measured on the show before its words were redrawn: the hairline words ("compo",
    // "wexhall", "plumox" and the three rules) had 0.09 to 0.28 of their cells lit solidly, every
    // other word 0.41 or more; the small "velq" over the blown-out fade-in stood apart on 0.17 of
    // its worst letter, the other words on 0.67 to 1. The scrolling names were never whole.
    constexpr double minimumSolid = 0.35, minimumApart = 0.6;
    constexpr int minimumWholeMs = 1500;
    for (const WordRecord& record : records) {
        const double solid = median(record.solid), apart = median(record.apart);
        std::printf("%-36s from %s: whole for %5d ms, solid %.2f, apart %.2f\n", record.name.c_str(),
                    clock(record.firstMs).c_str(), record.longestWholeMs, solid, apart);
        EXPECT_GE(record.longestWholeMs, minimumWholeMs) << record.name;
        EXPECT_GE(solid, minimumSolid) << record.name;
        EXPECT_GE(apart, minimumApart) << record.name;
    }
    // Every drawing with writing and every scroller page was seen.
    for (const char* word : drawingWords)
        if (word) {
            EXPECT_TRUE(byKey.contains(std::string("drawing ") + word)) << word << " never whole on screen";
        }
}

TEST_F(ShowCheck, NoBlowOutsOutsideFlashes)
{
    const std::vector<bool> lit = flashFrames(show);
    // A flash's own brightness: the mean of the frames it lights over the whole show.
    double flashSum = 0;
    int flashCount = 0;
    for (std::size_t f = 0; f < show.times.size(); ++f)
        if (lit[f]) {
            flashSum += brightness(show.cells[f]);
            ++flashCount;
        }
    ASSERT_GT(flashCount, 0);
    const double flashBrightness = flashSum / flashCount;
    const std::vector<Stretch> runs = runsOf(show, [&](std::size_t f) {
        return !lit[f] && (oneColourShare(show.cells[f]) >= 0.8 || brightness(show.cells[f]) > flashBrightness);
    });
    std::printf("a flash's mean brightness %.2f\n", flashBrightness);
    int longest = 0;
    for (const Stretch& run : runs) {
        if (run.ms() > 300) std::printf("blow-out %s to %s (%d ms)\n", clock(run.fromMs).c_str(), clock(run.toMs).c_str(), run.ms());
        longest = std::max(longest, run.ms());
    }
    EXPECT_LE(longest, 300);
}

TEST_F(ShowCheck, NoLullsOfBlackOrStillness)
{
    // Black: 90 % of the cells or more.
    const std::vector<Stretch> black = runsOf(show, [&](std::size_t f) { return blackShare(show.cells[f]) >= 0.9; });
    // Still: a stretch over which fewer than 2 % of the cells a second change at all (the cells
    // that change anywhere in it, over its length).
    std::vector<std::bitset<consoleCells>> changes(show.times.size());
    for (std::size_t f = 1; f < show.times.size(); ++f)
        for (int c = 0; c < consoleCells; ++c) {
            const auto i = 2 * static_cast<std::size_t>(c);
            changes[f][static_cast<std::size_t>(c)] =
                show.cells[f][i] != show.cells[f - 1][i] || show.cells[f][i + 1] != show.cells[f - 1][i + 1];
        }
    std::vector<Stretch> still;
    for (std::size_t from = 0; from < show.times.size(); ++from) {
        std::bitset<consoleCells> changed;
        for (std::size_t to = from + 1; to < show.times.size() && show.times[to] - show.times[from] <= 12000; ++to) {
            changed |= changes[to];
            const int ms = show.times[to] - show.times[from];
            if (ms > 3000 && static_cast<double>(changed.count()) < 0.02 * consoleCells * ms / 1000.0 &&
                (still.empty() || show.times[from] > still.back().toMs || ms > still.back().ms()))
                still.push_back({show.times[from], show.times[to]});
        }
    }
    int longestBlack = 0, longestStill = 0;
    for (const Stretch& run : black) {
        if (run.ms() > 3000) std::printf("black %s to %s (%d ms)\n", clock(run.fromMs).c_str(), clock(run.toMs).c_str(), run.ms());
        longestBlack = std::max(longestBlack, run.ms());
    }
    for (const Stretch& run : still) longestStill = std::max(longestStill, run.ms());
    for (const Stretch& run : still)
        if (run.ms() == longestStill)
            std::printf("still %s to %s (%d ms)\n", clock(run.fromMs).c_str(), clock(run.toMs).c_str(), run.ms());
    std::printf("longest black stretch %d ms, longest still stretch %d ms\n", longestBlack, longestStill);
    EXPECT_LE(longestBlack, 3000);
    EXPECT_LE(longestStill, 3000);
}


double rms(const std::vector<float>& left, const std::vector<float>& right, std::size_t from, std::size_t to)
{
    double sum = 0;
    to = std::min(to, left.size());
    for (std::size_t i = from; i < to; ++i) sum += left[i] * left[i] + right[i] * right[i];
    return to > from ? std::sqrt(sum / (2.0 * static_cast<double>(to - from))) : 0;
}

double decibels(double ratio) { return 20 * std::log10(std::max(ratio, 1e-9)); }

TEST_F(ShowCheck, PictureAndSoundFadeOutTogether)
{
    std::size_t endFrame = show.times.size();
    for (std::size_t f = 0; f < show.times.size(); ++f)
        for (int e : show.events[f])
            if (e == 0xFF) endFrame = f;
    ASSERT_LT(endFrame, show.times.size());
    ASSERT_GT(endFrame, 0u);
    const double lastBlack = blackShare(show.cells[endFrame - 1]);
    std::size_t blackFrom = endFrame - 1;
    while (blackFrom > 0 && blackShare(show.cells[blackFrom - 1]) >= 0.95) --blackFrom;

    const auto sampleAt = [](int ms) { return static_cast<std::size_t>(ms) * 441 / 10; };
    const int endMs = show.times[endFrame];
    const std::size_t end = sampleAt(endMs);
    const double average = rms(show.left, show.right, 0, end);
    const double tail = rms(show.left, show.right, end - sampleAt(500), end);
    const int blackMs = endMs - show.times[blackFrom];
    std::printf("last frame %.1f %% black, black for %d ms before the end; last 500 ms %.1f dB under the "
                "average (%.1f dBFS)\n",
                100 * lastBlack, blackMs, decibels(average) - decibels(tail), decibels(average));
    EXPECT_GE(lastBlack, 0.95);
    EXPECT_GE(decibels(average) - decibels(tail), 12.0);
    EXPECT_LE(blackMs, 500) << "the picture must not go black before the sound has faded";

    // Over the last four seconds, half a second at a time, neither the picture's brightness nor
    // the sound's level may rise again, and both must still be there two seconds before the end.
    double previousLight = 1, previousLevel = 0;
    for (int from = endMs - 4000; from < endMs; from += 500) {
        double light = 0;
        int frames = 0;
        for (std::size_t f = 0; f < endFrame; ++f)
            if (show.times[f] >= from && show.times[f] < from + 500) {
                light += brightness(show.cells[f]);
                ++frames;
            }
        light /= std::max(frames, 1);
        const double level = decibels(rms(show.left, show.right, sampleAt(from), sampleAt(from + 500)));
        std::printf("  %s: picture %.3f, sound %.1f dBFS\n", clock(from).c_str(), light, level);
        if (from > endMs - 4000) {
            EXPECT_LE(light, previousLight + 0.01) << "the picture brightens again at " << clock(from);
            EXPECT_LE(level, previousLevel + 1.0) << "the sound swells again at " << clock(from);
        }
        if (from == endMs - 2000) {
            EXPECT_GT(light, 0.02) << "the picture is gone two seconds before the end";
            EXPECT_GT(level, -40.0) << "the sound is gone two seconds before the end";
        }
        previousLight = light;
        previousLevel = level;
    }
}

TEST_F(ShowCheck, SoundIsStereoAndPadsHoldAcrossBars)
{
    double lr = 0, ll = 0, rr = 0;
    for (std::size_t i = 0; i < show.left.size(); ++i) {
        lr += show.left[i] * show.right[i];
        ll += show.left[i] * show.left[i];
        rr += show.right[i] * show.right[i];
    }
    const double correlation = lr / std::sqrt(ll * rr);

    // The chord voices alone, every other channel muted.
    const std::vector<unsigned char> bytes = readBytes(dir / "velq4.xm");
    openmpt_module_ext* ext = openmpt_module_ext_create_from_memory(bytes.data(), bytes.size(), nullptr, nullptr,
                                                                    nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(ext, nullptr);
    openmpt_module_ext_interface_interactive interactive{};
    ASSERT_NE(openmpt_module_ext_get_interface(ext, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &interactive,
                                               sizeof interactive), 0);
    openmpt_module* module = openmpt_module_ext_get_module(ext);
    constexpr int firstPad = 4, padVoices = 3;
    for (int channel = 0; channel < openmpt_module_get_num_channels(module); ++channel)
        interactive.set_channel_mute_status(ext, channel, channel < firstPad || channel >= firstPad + padVoices);
    std::vector<float> left, right, buffer(2 * 4096);
    constexpr int rate = 44100;
    while (const std::size_t n = openmpt_module_read_interleaved_float_stereo(module, rate, 4096, buffer.data())) {
        for (std::size_t i = 0; i < n; ++i) {
            left.push_back(buffer[2 * i]);
            right.push_back(buffer[2 * i + 1]);
        }
    }
    openmpt_module_ext_destroy(ext);

    // 5 ms windows; inside a held chord (loud 100 ms before and 250 to 350 ms after) none may
    // fall 20 dB below the quieter of the two.
    constexpr std::size_t window = rate / 200;
    std::vector<double> level;
    for (std::size_t at = 0; at + window <= left.size(); at += window) level.push_back(rms(left, right, at, at + window));
    auto span = [&](std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += level[i] * level[i];
        return std::sqrt(sum / static_cast<double>(to - from));
    };
    int holes = 0;
    double deepest = 0;
    for (std::size_t i = 20; i + 70 < level.size(); ++i) {
        const double before = span(i - 20, i), after = span(i + 50, i + 70);
        if (before < 0.01 || after < 0.01) continue;
        const double drop = decibels(std::min(before, after)) - decibels(level[i]);
        deepest = std::max(deepest, drop);
        holes += drop > 20;
    }
    std::printf("channel correlation %.2f; pads: deepest dip inside a held chord %.1f dB, %d windows over 20 dB\n",
                correlation, deepest, holes);
    EXPECT_LT(correlation, 0.9);
    EXPECT_EQ(holes, 0);
}

} // namespace
} // namespace velq
