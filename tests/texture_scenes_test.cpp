/*
 * Tests for the rotozoom, tunnel and warp texture effects and for the scenes that stack them on
 * the canvas, checked byte for byte against pixel-by-pixel reference forms written here. Frames
 * start from seeded noise, so a blend that did nothing would still show. Each vector-path test
 * runs both the scalar and the AVX2 path and requires the same bytes. The tunnel and warp read the
 * global effect clock, so each test calls setEffectClock before drawing. The fixture lends the
 * asset table test pictures, resets the global tunnel centre, and puts both back in TearDown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "fx/fast_math.h"
#include "fx/texture_scenes.h"
#include "display/vector_paths.h"
#include "image/picture_slots.h"

namespace velq {
namespace {

using Frame = std::array<Pixel, canvasPixels>;

// Widens a float to double so that the float constants keep their float value inside double
// arithmetic; 0.1f as a double is not 0.1, and the references must round exactly as the library
// does.
constexpr double f32(float v) { return v; }

// Every texel different: column in red, row in green, a mix in blue; alpha as given.
Image makeTexture(int width, int height, int alpha = 255)
{
    Image image;
    image.width = static_cast<std::uint16_t>(width);
    image.height = static_cast<std::uint16_t>(height);
    // The size is multiplied in size_t, so a zero side gives an empty pixel vector rather than a
    // negative count.
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    // Red and green step by 3 per column and row, and blue mixes both. A negative alpha makes
    // alpha vary per texel too, so blends of different texels rarely collide.
    for (int v = 0; v < height; ++v)
        for (int u = 0; u < width; ++u)
            image.pixels[v * width + u] =
                makePixel(u * 3 + 1, v * 3 + 2, (u * 7 + v * 11) & 255, alpha < 0 ? (u * 5 + v * 9) & 255 : alpha);
    return image;
}

// Row-major lookup with no bounds check, so callers must keep u below the width and v below the
// height.
Pixel texel(const Image& image, int u, int v) { return image.pixels[v * image.width + u]; }

Frame noiseFrame(unsigned seed)
{
    // A fixed seed gives the same frame on every run, and each pixel takes one 32-bit draw.
    std::mt19937 random(seed);
    Frame f;
    for (Pixel& p : f) p = random();
    return f;
}

// The tunnel pixel by pixel, exactly as the algorithm reads, zero guard included.
Frame referenceTunnel(Frame f, float centreX, float centreY, const Image& texture, std::int32_t clock)
{
    // The clock is converted to float once, as the effect does, so large clocks lose precision the
    // same way.
    const auto t = static_cast<float>(clock);
    const int w = texture.width, h = texture.height;
    // The centre row is held in a variable because the zero guard moves it for every later pixel
    // and row of this layer.
    float cy = centreY;
    for (int y = 0; y < canvasHeight; ++y) {
        double dy = y - static_cast<double>(cy);
        // dy squared is rounded to float once per row. After the guard fires mid-row, the rest of
        // that row still uses the old dy2 with the new dy.
        const auto dy2 = static_cast<float>(dy * dy);
        for (int x = 0; x < canvasWidth; ++x) {
            const double dx = x - static_cast<double>(centreX);
            // fastSqrt is an approximation: for (160, 80) it gives 178.875, not 178.885.
            const float d = fastSqrt(static_cast<float>(static_cast<float>(dx * dx) + dy2));
            // At the exact centre d is zero and depth becomes infinite, which the column step must
            // special-case.
            const auto depth = static_cast<float>((200 / static_cast<double>(d)) * 80);
            // When dy is exactly zero, dx / dy would divide by zero. The centre is lowered by 0.1f
            // and dy recomputed, giving about -0.1. Later rows then use the lowered centre, so
            // they are never hit again unless y equals it.
            if (dy == 0) {
                cy = static_cast<float>(cy + f32(0.1f));
                dy = y - static_cast<double>(cy);
            }
            // For the centre pixel dx is 0 and dy is about -0.1, so the quotient is -0 and the
            // angle -0, which gives row 0.
            const float angle = fastAtan(static_cast<float>(dx / dy));
            // The angle divided by 6.2832 is a fraction of a turn. The clock subtracts 0.0001 per
            // tick, turning the texture around the centre.
            const auto a = static_cast<float>(angle / f32(6.2832f) - f32(0.0001f) * t);
            // Casting an infinite depth to int is undefined, so the centre takes column 0.
            // Otherwise depth scrolls by 0.1 per tick, is scaled by width times 0.004, and is
            // masked with w - 1. Example: depth 89.447937 on width 64 at clock 0 gives 22.9, which
            // truncates to column 22.
            const int column = std::isinf(depth) ? 0 : static_cast<int>((depth - f32(0.1f) * t) * w * f32(0.004f)) & (w - 1);
            // The row is height times the turn fraction times 4, masked with h - 1, so the texture
            // repeats four times around the centre.
            const int row = static_cast<int>(h * static_cast<double>(a) * 4) & (h - 1);
            Pixel& p = f[y * canvasWidth + x];
            // The tunnel blends the texel over the existing pixel instead of replacing it.
            p = blendPixel(texel(texture, column, row), p);
        }
    }
    return f;
}

// The warp pixel by pixel, both waves evaluated at every pixel.
Frame referenceWarp(Frame f, const Image& texture, std::int32_t clock)
{
    const auto t = static_cast<float>(clock);
    // Half the texture's sides, as floats, centre each wave's swing on the texture.
    const auto halfW = static_cast<float>(texture.width * 0.5);
    const auto halfH = static_cast<float>(texture.height * 0.5);
    for (int y = 0; y < canvasHeight; ++y) {
        // The row phase depends on y only. The sine is still re-evaluated at every pixel, matching
        // the scalar form.
        const double rowPhase = (y * f32(6.2832f)) * f32(0.012f);
        for (int x = 0; x < canvasWidth; ++x) {
            const float s = fastSin(static_cast<float>(t * f32(0.001f) + rowPhase));
            // The sine swings the column over zero to the full width, then the column steps with x
            // and wraps with the width mask.
            const int column = static_cast<int>(halfW + s * static_cast<double>(halfW) + x) & (texture.width - 1);
            const float c2 = fastCos(static_cast<float>((x * f32(6.2832f)) * f32(0.01f) + t * f32(0.0013f)));
            // The cosine depends on x and the clock. The row adds both y and x, which shears the
            // picture diagonally.
            const int row = static_cast<int>(halfH + c2 * static_cast<double>(halfH) + y + x) & (texture.height - 1);
            // The warp overwrites pixels without blending, so the starting frame shows only
            // outside its rectangle.
            f[y * canvasWidth + x] = texel(texture, column, row);
        }
    }
    return f;
}

// The canvas centre (80, 50) shows texture point (32, 32), so canvas (x, y) reads texel ((x - 48)
// & 63, (y - 18) & 63).
TEST(Rotozoom, AngleZeroZoomOneShowsTheTextureShiftedToTheCentre)
{
    const Image texture = makeTexture(64, 64);
    const Frame before = noiseFrame(1);
    Frame frame = before;
    rotozoom(0, 1, 0, texture, frame);
    for (int y = 0; y < canvasHeight; ++y)
        for (int x = 0; x < canvasWidth; ++x) {
            const int i = y * canvasWidth + x;
            ASSERT_EQ(frame[i], blendPixel(texel(texture, (x - 48) & 63, (y - 18) & 63), before[i])) << x << ',' << y;
        }
    // Corner check: (0 - 48) & 63 is 16 and (0 - 18) & 63 is 46.
    EXPECT_EQ(frame[0], blendPixel(texel(texture, 16, 46), before[0]));
}

TEST(Rotozoom, ZoomZeroPaintsOneTexel)
{
    // Alpha varies here, so different texels blend to different results and the one texel chosen
    // can be told apart.
    const Image texture = makeTexture(64, 64, -1);
    // With zoom zero every pixel maps to the centre texel, moved along the diagonal by the shift.
    // 32 + 3.5 truncates to 35, and 32 - 40 is -8, which masks to 56.
    for (auto [shift, u] : {std::pair{0.0f, 32}, {3.5f, 35}, {-40.0f, 56}}) {
        const Frame before = noiseFrame(2);
        Frame frame = before;
        rotozoom(1.3f, 0, shift, texture, frame);
        for (int i = 0; i < canvasPixels; ++i)
            ASSERT_EQ(frame[i], blendPixel(texel(texture, u, u), before[i])) << shift << ' ' << i;
    }
}

TEST(Rotozoom, NegativeZoomIsAHalfTurn)
{
    const Image texture = makeTexture(64, 64);
    // Zero-filled frames, so the result is each texel blended over zero.
    Frame a{}, b{};
    rotozoom(0, -1, 0, texture, a);
    // Canvas point (80 + k, 50 + j) shows texture point (32 - k, 32 - j).
    EXPECT_EQ(a[50 * canvasWidth + 81], blendPixel(texel(texture, 31, 32), 0));
    EXPECT_EQ(a[52 * canvasWidth + 80], blendPixel(texel(texture, 32, 30), 0));
    // A half turn at zoom 1 must pick the same texel as zoom -1.
    rotozoom(static_cast<float>(std::numbers::pi), 1, 0, texture, b);
    EXPECT_EQ(a[50 * canvasWidth + 81], b[50 * canvasWidth + 81]);
}

TEST(Rotozoom, OtherTextureShapesStayInside)
{
    // Width and height keep their own roles: columns wrap at the width, rows at the height.
    for (auto [w, h] : {std::pair{16, 4}, {4, 16}, {5, 3}, {1, 1}, {160, 7}}) {
        const Image texture = makeTexture(w, h);
        const Frame before = noiseFrame(3);
        Frame frame = before;
        rotozoom(0, 1, 0, texture, frame);
        for (int y = 0; y < canvasHeight; ++y)
            for (int x = 0; x < canvasWidth; ++x) {
                const int i = y * canvasWidth + x;
                // Mirrors the centring of the 64 × 64 case with each side's own half and mask.
                const int u = (w / 2 + x - 80) & (w - 1);
                const int v = (h / 2 + y - 50) & (h - 1);
                ASSERT_EQ(frame[i], blendPixel(texel(texture, u, v), before[i])) << w << 'x' << h << ' ' << x << ',' << y;
            }
        // Any angle and zoom, huge ones too: nothing read outside (checked by the sanitizers)
        // and every pixel a texel blended over what was there.
        for (auto [angle, zoom, shift] : {std::tuple{0.7f, 3.3f, -12.5f}, {2.0f, 1e9f, 1e30f}}) {
            // Over the noise, which no opaque blend leaves as it was.
            frame = before;
            rotozoom(angle, zoom, shift, texture, frame);
            for (int i = 0; i < canvasPixels; ++i)
                ASSERT_TRUE(std::any_of(texture.pixels.begin(), texture.pixels.end(),
                                        [&](Pixel t) { return frame[i] == blendPixel(t, before[i]); }))
                    << w << 'x' << h << " zoom " << zoom << " pixel " << i;
        }
    }
}

// The vector path must give the scalar path's bytes for every case and texture, out-of-range and
// NaN inputs included.
TEST(Rotozoom, VectorFormGivesTheScalarFormsBytes)
{
    // Every angle, zoom and shift of the table over textures of every shape, huge coordinates
    // (saturated to the int32 range) and NaN ones included.
    std::vector<Image> textures;
    for (auto [w, h] : {std::pair{64, 64}, {5, 3}, {1, 1}, {160, 7}, {3, 200}, {256, 16}})
        textures.push_back(makeTexture(w, h, -1));
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::vector<std::tuple<float, float, float>> cases{{0, 1, 0}, {0.7f, 3.3f, -12.5f}, {2.0f, 1e9f, 1e30f},
                                                        {-1.1f, -0.25f, 7e8f}, {3.0f, 2.0f, -3e9f},
                                                        {0.3f, inf, 0}, {0.3f, 1, std::nanf("")}, {1e30f, 1, 0}};
    std::mt19937 random(12);
    std::uniform_real_distribution<float> angles(-7, 7), zooms(-3, 3), shifts(-5000, 5000);
    // Twenty-four random cases are added to the fixed table, from a fixed seed.
    for (int i = 0; i < 24; ++i) cases.emplace_back(angles(random), zooms(random), shifts(random));
    std::size_t n = 0;
    for (auto [angle, zoom, shift] : cases)
        for (const Image& texture : textures) {
            // Each case and texture gets its own noise, so one lucky background cannot hide a
            // difference.
            const Frame before = noiseFrame(static_cast<unsigned>(n++));
            Frame scalar = before, vector = before;
            {
                // The choice object is scoped to the block, so the scalar path covers only this
                // call.
                const VectorPathChoice choice(VectorPath::scalar);
                rotozoom(angle, zoom, shift, texture, scalar);
            }
            {
                const VectorPathChoice choice(VectorPath::avx2);
                rotozoom(angle, zoom, shift, texture, vector);
            }
            ASSERT_EQ(vector, scalar) << angle << ' ' << zoom << ' ' << shift << ' ' << texture.width << 'x' << texture.height;
        }
}

TEST(TextureLayers, AMissingTextureIsSkipped)
{
    // A default image, one with sides but no pixels, and one with pixels but zero height must all
    // leave the frame untouched in all three effects.
    Image empty;
    Image noPixels;
    noPixels.width = 64;
    noPixels.height = 64;
    Image zeroHeight = makeTexture(8, 8);
    zeroHeight.height = 0;
    for (const Image* texture : {&empty, &noPixels, &zeroHeight}) {
        const Frame before = noiseFrame(4);
        Frame frame = before;
        rotozoom(0.5f, 1, 0, *texture, frame);
        tunnel(200, 80, *texture, frame);
        warp(frame, 0, 0, 160, 100, *texture);
        EXPECT_EQ(frame, before);
    }
}

// Pixel 40 is (40, 0) with the centre at (200, 80): dx = -160 and dy = -80. The depth gives column
// 22 at clock 0. Scrolled by 100 at clock 1000, 89.45 - 100 times 0.256 is -2.7, which truncates
// to -2 and masks to 62. The angle of atan(2), about 1.107, gives a turn fraction near 0.176, so
// the row is 45. At clock 1000 that fraction drops by 0.1, giving row 19.
TEST(Tunnel, ListedPixel)
{
    const Image texture = makeTexture(64, 64);
    for (auto [clock, column, row] : {std::tuple{0, 22, 45}, {1000, 62, 19}}) {
        setEffectClock(clock);
        const Frame before = noiseFrame(5);
        Frame frame = before;
        tunnel(200, 80, texture, frame);
        EXPECT_EQ(frame[40], blendPixel(texel(texture, column, row), before[40])) << clock;
    }
    EXPECT_EQ(fastSqrt(160.0f * 160 + 80 * 80), 178.875f);
    EXPECT_FLOAT_EQ(static_cast<float>(200 / 178.875 * 80), 89.447937f);
}

// The centre (100, 80) lies exactly on a pixel, so row 80 trips the zero guard at the pixel x =
// 100.
TEST(Tunnel, ZeroGuardLowersTheCentreForTheRestOfTheLayer)
{
    const Image texture = makeTexture(64, 64, -1);
    setEffectClock(0);
    const Frame before = noiseFrame(6);
    Frame frame = before;
    tunnel(100, 80, texture, frame);
    EXPECT_EQ(frame, referenceTunnel(before, 100, 80, texture, 0));
    // The centre pixel: infinite depth gives column 0, and atan(-0) row 0.
    EXPECT_EQ(frame[80 * canvasWidth + 100], blendPixel(texel(texture, 0, 0), before[80 * canvasWidth + 100]));
    // Rows 81 to 99 as if the centre had been a tenth lower from the start.
    Frame lowered = before;
    // The lowered centre is rounded to float as the guard rounds it.
    tunnel(100, static_cast<float>(80.0f + f32(0.1f)), texture, lowered);
    // Rows 81 and down match a centre lowered from the start. Row 80 does not, because its dy2 was
    // taken before the guard fired.
    EXPECT_TRUE(std::equal(frame.begin() + 81 * canvasWidth, frame.end(), lowered.begin() + 81 * canvasWidth));
    // Rows above the centre differ, since their dy changes when the centre is lowered.
    EXPECT_FALSE(std::equal(frame.begin(), frame.begin() + 80 * canvasWidth, lowered.begin()));
}

TEST(Tunnel, MatchesThePixelByPixelForm)
{
    const Image texture = makeTexture(64, 64, -1);
    const Image tall = makeTexture(32, 128, -1);
    struct Case {
        float x, y;
        std::int32_t clock;
    };
    // Cases include a centre off the canvas, the canvas centre, the point that the glide test
    // reaches after four frames, and the origin.
    constexpr Case cases[] = {{200, 80, 0}, {-40, 20, 123456}, {80, 50, 777}, {136.71875f, 54.6875f, 99999}, {0, 0, 5}};
    for (const Case& c : cases)
        for (const Image* t : {&texture, &tall}) {
            setEffectClock(c.clock);
            const Frame before = noiseFrame(7);
            Frame frame = before;
            tunnel(c.x, c.y, *t, frame);
            EXPECT_EQ(frame, referenceTunnel(before, c.x, c.y, *t, c.clock)) << c.x << ',' << c.y << ' ' << c.clock;
        }
}

TEST(Tunnel, KeptGeometryMatchesThePixelByPixelFormForEveryPointTextureAndClock)
{
    // The geometry is kept per vanishing point: each point is drawn twice in a row (the second
    // time from the kept geometry, with another texture and clock), and points alternate so
    // that it is also worked out afresh. Textures of every shape, clocks over the whole range.
    std::vector<Image> textures;
    for (auto [w, h] : {std::pair{64, 64}, {32, 128}, {5, 3}, {1, 1}, {160, 7}, {3, 200}, {256, 16}})
        textures.push_back(makeTexture(w, h, -1));
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::vector<std::pair<float, float>> points{{200, 80}, {-40, 20}, {80, 50}, {0.0f, 0.0f}, {-0.0f, -0.0f},
                                                {159, 99}, {80, 99.9f}, {3e9f, -7e9f}, {1e30f, 1e30f},
                                                {inf, 50}, {80, -inf}, {std::nanf(""), 50}, {80, std::nanf("")}};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-300, 460);
    for (int i = 0; i < 24; ++i) points.emplace_back(coordinate(random), coordinate(random));
    // Whole rows through the point, where the centre is lowered part-way.
    for (int y : {0, 1, 50, 98, 99}) points.emplace_back(coordinate(random), static_cast<float>(y));
    std::uniform_int_distribution<std::int32_t> clocks(std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max());
    std::size_t n = 0;
    for (const VectorPath path : {VectorPath::scalar, VectorPath::avx2}) {
        const VectorPathChoice choice(path);
    for (auto [x, y] : points)
        for (int again = 0; again < 2; ++again, ++n) {
            const Image& texture = textures[n % textures.size()];
            // Every third clock is n times 20. The others are drawn over the full int32 range.
            const std::int32_t clock = n % 3 == 0 ? static_cast<std::int32_t>(n * 20) : clocks(random);
            setEffectClock(clock);
            const Frame before = noiseFrame(static_cast<unsigned>(n));
            Frame frame = before;
            tunnel(x, y, texture, frame);
            ASSERT_EQ(frame, referenceTunnel(before, x, y, texture, clock))
                << x << ',' << y << ' ' << texture.width << 'x' << texture.height << " clock " << clock
                << (path == VectorPath::avx2 ? " avx2" : " scalar");
        }
    }
}

// The extreme int32 clocks still give every pixel the texel picked by the reference forms.
TEST(Tunnel, HugeClocksStayDefined)
{
    const Image texture = makeTexture(64, 64);
    for (std::int32_t clock : {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}) {
        setEffectClock(clock);
        // Scrolled by about 2e8 texels, the coordinates still fit 32 bits: each pixel is the
        // texel the pixel-by-pixel form picks.
        const Frame before = noiseFrame(10);
        Frame frame = before;
        tunnel(80, 50, texture, frame);
        EXPECT_EQ(frame, referenceTunnel(before, 80, 50, texture, clock)) << clock;
        // The warp on a frame of its own, so that it cannot hide what the tunnel drew.
        frame = before;
        warp(frame, 0, 0, 160, 100, texture);
        EXPECT_EQ(frame, referenceWarp(before, texture, clock)) << clock;
    }
}

// At clock zero both waves reduce to closed forms with halves 32 and 16. A rectangle reaching past
// the canvas on every side is clipped to the whole canvas.
TEST(Warp, ClockZeroClosedForm)
{
    const Image texture = makeTexture(64, 32, -1);
    setEffectClock(0);
    Frame frame = noiseFrame(8);
    warp(frame, -5, -5, 500, 500, texture);
    for (int y = 0; y < canvasHeight; ++y)
        for (int x = 0; x < canvasWidth; ++x) {
            const float s = fastSin(static_cast<float>((y * f32(6.2832f)) * f32(0.012f)));
            const float c = fastCos(static_cast<float>((x * f32(6.2832f)) * f32(0.01f)));
            const int column = static_cast<int>(32.0 + 32.0 * s + x) & 63;
            const int row = static_cast<int>(16.0 + 16.0 * c + x + y) & 31;
            ASSERT_EQ(frame[y * canvasWidth + x], texel(texture, column, row)) << x << ',' << y;
        }
}

TEST(Warp, MatchesThePixelByPixelFormAndKeepsToItsRectangle)
{
    // Both forms; textures whose sides are not powers of two too; rectangles whose rows end
    // part way through a group of eight, or hold fewer than eight.
    struct Rectangle {
        std::int32_t left, top, right, bottom;
    };
    // Rectangles cover the full canvas, interiors, the last five columns, and a single row of
    // seven pixels.
    const Rectangle rectangles[] = {{0, 0, 160, 100}, {30, 20, 70, 45}, {31, 3, 68, 97}, {155, 0, 160, 100}, {7, 7, 14, 8}};
    std::vector<Image> textures;
    for (auto [w, h] : {std::pair{128, 64}, {32, 32}, {50, 30}, {1, 7}}) textures.push_back(makeTexture(w, h, -1));
    for (VectorPath path : {VectorPath::scalar, VectorPath::avx2}) {
        const VectorPathChoice choice(path);
        for (const Image& texture : textures)
            for (std::int32_t clock : {1, 4321, 1234567, INT32_MAX}) {
                setEffectClock(clock);
                const Frame before = noiseFrame(9);
                const Frame full = referenceWarp(before, texture, clock);
                for (const Rectangle& r : rectangles) {
                    Frame frame = before;
                    warp(frame, r.left, r.top, r.right, r.bottom, texture);
                    for (int y = 0; y < canvasHeight; ++y)
                        for (int x = 0; x < canvasWidth; ++x) {
                            const int i = y * canvasWidth + x;
                            // Rectangles are half-open: left and top are included, right and
                            // bottom are not.
                            const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                            ASSERT_EQ(frame[i], inside ? full[i] : before[i])
                                << x << ',' << y << " clock " << clock << ' ' << texture.width << 'x' << texture.height
                                << (path == VectorPath::avx2 ? " avx2" : " scalar");
                        }
                }
            }
    }
    const Image texture = makeTexture(128, 64, -1);
    const Frame before = noiseFrame(10);
    Frame frame = before;
    // Zero-width and reversed rectangles draw nothing.
    warp(frame, 10, 10, 10, 50, texture);
    warp(frame, 100, 0, 60, 100, texture);
    EXPECT_EQ(frame, before);
}

// The scene routines draw on the canvas with the pictures of the asset table; these tests lend
// them pictures of their own and put the table back afterwards.
class TextureScenesTest : public ::testing::Test {
protected:
    // Moves the four slots' pictures aside and installs test pictures. The darkening picture is
    // canvas-sized, so its pixel i lines up with canvas pixel i.
    void SetUp() override
    {
        view = createCanvas();
        for (int slot : {firstDotsSlot, secondDotsSlot, darkeningSlot, tileSlot}) saved[slot] = std::move(imageTable[slot]);
        imageTable[firstDotsSlot] = makeTexture(64, 64, -1);
        imageTable[secondDotsSlot] = makeTexture(64, 64, 200);
        imageTable[darkeningSlot] = makeTexture(160, 100, 40);
        imageTable[tileSlot] = makeTexture(32, 32);
        // The tunnel centre is global and every scene call moves it, so it is saved with the
        // pictures.
        savedCentre = tunnelCentre;
    }
    void TearDown() override
    {
        for (int slot : {firstDotsSlot, secondDotsSlot, darkeningSlot, tileSlot}) imageTable[slot] = std::move(saved[slot]);
        tunnelCentre = savedCentre;
    }
    // Copies the canvas into a Frame for whole-frame comparisons.
    Frame snapshot() const
    {
        Frame f;
        std::copy(view.begin(), view.end(), f.begin());
        return f;
    }
    CanvasView view = createCanvas();
    // Indexed by slot number, so it holds every slot even though only four are used.
    std::array<Image, imageSlots> saved;
    TunnelCentre savedCentre;
};

// Each call moves the centre a quarter of the way to its target. From (0, 0) towards (200, 80)
// that gives (50, 20), then 0.75 × 50 + 50 = 87.5 and 0.75 × 20 + 20 = 35, and so on.
TEST_F(TextureScenesTest, TunnelCentreGlidesAQuarterOfTheWayEachFrame)
{
    tunnelCentre = {};
    // The fourth point matches a case in the tunnel-matching test above.
    constexpr std::array<std::pair<float, float>, 4> expected{{{50, 20}, {87.5f, 35}, {115.625f, 46.25f}, {136.71875f, 54.6875f}}};
    for (auto [x, y] : expected) {
        tunnelScene(0, 0);
        EXPECT_EQ(tunnelCentre.x, x);
        EXPECT_EQ(tunnelCentre.y, y);
    }
    // Each variant's target, and variants beyond 3 repeat them.
    constexpr std::array<std::pair<float, float>, 4> targets{{{200, 80}, {-40, 80}, {-40, 20}, {200, 20}}};
    for (int variant = 0; variant < 16; ++variant) {
        tunnelCentre = {};
        tunnelScene(0, variant);
        // The variant picks its target modulo 4.
        EXPECT_EQ(tunnelCentre.x, targets[variant % 4].first * 0.25f) << variant;
        EXPECT_EQ(tunnelCentre.y, targets[variant % 4].second * 0.25f) << variant;
    }
}

TEST_F(TextureScenesTest, TunnelSceneDrawsDarkeningThenTwoLayers)
{
    // From (4, 6), one glide gives 0.75 × 4 + 50 = 53 and 0.75 × 6 + 20 = 24.5.
    tunnelCentre = {4, 6};
    clearCanvas(makePixel(90, 90, 90, 255));
    Frame expected = snapshot();
    for (int i = 0; i < canvasPixels; ++i) expected[i] = blendPixel(imageTable[darkeningSlot].pixels[i], expected[i]);
    expected = referenceTunnel(expected, 53, 24.5f, imageTable[firstDotsSlot], 1000);
    // The second layer runs at 1.2 times the frame time plus 1000, so frame time 1000 gives clock
    // 2200.
    expected = referenceTunnel(expected, 53, 24.5f, imageTable[secondDotsSlot], 2200);

    setEffectClock(-1);
    tunnelScene(1000, 0);
    // The effect clock is left at the second layer's clock.
    EXPECT_EQ(effectClock, 2200);
    EXPECT_EQ(snapshot(), expected);

    // Frame time 5 gives 1006. At the int32 maximum the expected clock stays at the maximum
    // instead of wrapping.
    for (auto [frameTime, clock] : {std::pair{5, 1006}, {0, 1000}, {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()}}) {
        tunnelScene(frameTime, 1);
        EXPECT_EQ(effectClock, clock) << frameTime;
    }
}

TEST_F(TextureScenesTest, TunnelSceneMatchesTwoPixelByPixelLayersWhileThePointGlidesAndRests)
{
    // From the origin towards one target until the point settles, then to the next.
    for (const VectorPath path : {VectorPath::scalar, VectorPath::avx2}) {
    const VectorPathChoice choice(path);
    tunnelCentre = {};
    clearCanvas(makePixel(90, 90, 90, 255));
    for (int frameNumber = 0; frameNumber < 240; ++frameNumber) {
        const std::int32_t frameTime = frameNumber * 20 + 7;
        // The variant changes every 80 frames, enough for the point to settle on each target and
        // draw from kept geometry.
        const std::int32_t variant = frameNumber / 80;
        Frame expected = snapshot();
        for (int i = 0; i < canvasPixels; ++i) expected[i] = blendPixel(imageTable[darkeningSlot].pixels[i], expected[i]);
        const TunnelCentre before = tunnelCentre;
        const auto x = static_cast<float>(0.75 * before.x + 0.25 * (variant == 1 ? -40 : 200));
        // Variants 0 and 1 aim at row 80, and the third stretch aims at (200, 20), the target of
        // variant 3.
        const auto y = static_cast<float>(0.75 * before.y + 0.25 * (variant == 0 ? 80 : variant == 1 ? 80 : 20));
        expected = referenceTunnel(expected, x, y, imageTable[firstDotsSlot], frameTime);
        expected = referenceTunnel(expected, x, y, imageTable[secondDotsSlot], static_cast<std::int32_t>(frameTime * 1.2 + 1000));
        // The third stretch passes variant 3, whose target is (200, 20).
        tunnelScene(frameTime, variant == 2 ? 3 : variant);
        ASSERT_EQ(snapshot(), expected) << frameNumber << (path == VectorPath::avx2 ? " avx2" : " scalar");
    }
    }
}

TEST_F(TextureScenesTest, TunnelSceneMatchesTwoPixelByPixelLayersForEveryPairOfTextures)
{
    // Both layers are drawn in one pass: every pair of textures, the same or of other shapes
    // (non-powers of two, the largest whose offsets pack two to a word and the smallest that
    // do not), and pairs where one or both are missing. Darkening pictures of the canvas's
    // size, smaller, and missing; points that glide, rest on their target (geometry kept
    // from the case before) or put a row through the centre; clocks over the whole range.
    std::vector<Image> textures;
    for (auto [w, h, alpha] : {std::tuple{64, 64, -1}, {64, 64, 200}, {5, 3, -1}, {160, 7, -1}, {3, 200, 90},
                               {1, 1, 130}, {256, 256, -1}, {256, 257, -1}})
        textures.push_back(makeTexture(w, h, alpha));
    textures.emplace_back();
    Image noPixels;
    noPixels.width = 64;
    noPixels.height = 64;
    textures.push_back(noPixels);
    // Mirrors which textures the test expects to be drawn: a non-zero area and at least width ×
    // height pixels.
    const auto usable = [](const Image& t) {
        return t.width * t.height != 0 && t.pixels.size() >= static_cast<std::size_t>(t.width) * t.height;
    };
    // Darkening pictures of the canvas's size, a quarter of its area, and missing.
    const std::array<Image, 3> darkenings{makeTexture(160, 100, -1), makeTexture(80, 50, 40), Image{}};

    std::mt19937 random(21);
    std::uniform_real_distribution<float> coordinate(-300, 460);
    std::uniform_int_distribution<std::int32_t> clocks(std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max());
    std::size_t n = 0;
    for (const VectorPath path : {VectorPath::scalar, VectorPath::avx2}) {
        const VectorPathChoice choice(path);
        for (const Image& first : textures)
            for (const Image& second : textures) {
                ++n;
                imageTable[firstDotsSlot] = first;
                imageTable[secondDotsSlot] = second;
                const Image& darkening = darkenings[n % darkenings.size()];
                imageTable[darkeningSlot] = darkening;
                // Variant 0 glides towards (200, 80): from there the point rests; from y = 80
                // it stays on row 80.
                switch (n % 4) {
                case 0: tunnelCentre = {200, 80}; break;
                case 1: tunnelCentre = {coordinate(random), 80}; break;
                default: tunnelCentre = {coordinate(random), coordinate(random)};
                }
                const auto x = static_cast<float>(0.75 * tunnelCentre.x + 0.25 * 200);
                const auto y = static_cast<float>(0.75 * tunnelCentre.y + 0.25 * 80);
                const std::int32_t frameTime = n % 3 == 0 ? static_cast<std::int32_t>(n * 20) : clocks(random);
                // The second clock goes through truncateToInt, which the scene's clock is expected
                // to match.
                const std::int32_t secondClock = truncateToInt(frameTime * 1.2 + 1000);

                const Frame noise = noiseFrame(static_cast<unsigned>(n));
                std::copy(noise.begin(), noise.end(), view.begin());
                Frame expected = noise;
                // The darkening picture is blended only where it overlaps the canvas, from the
                // top-left corner.
                for (int v = 0; v < std::min<int>(darkening.height, canvasHeight); ++v)
                    for (int u = 0; u < std::min<int>(darkening.width, canvasWidth); ++u)
                        expected[v * canvasWidth + u] = blendPixel(texel(darkening, u, v), expected[v * canvasWidth + u]);
                if (usable(first)) expected = referenceTunnel(expected, x, y, first, frameTime);
                if (usable(second)) expected = referenceTunnel(expected, x, y, second, secondClock);
                tunnelScene(frameTime, 0);
                ASSERT_EQ(snapshot(), expected)
                    << first.width << 'x' << first.height << " and " << second.width << 'x' << second.height << " over "
                    << darkening.width << 'x' << darkening.height << " at " << x << ',' << y << " clock " << frameTime
                    << (path == VectorPath::avx2 ? " avx2" : " scalar");
                EXPECT_EQ(effectClock, secondClock);
            }
    }
}

TEST_F(TextureScenesTest, ScenesDrawTheRestWhenATextureIsMissing)
{
    tunnelCentre = {};
    imageTable[firstDotsSlot] = Image{};
    clearCanvas(makePixel(90, 90, 90, 255));
    Frame expected = snapshot();
    for (int i = 0; i < canvasPixels; ++i) expected[i] = blendPixel(imageTable[darkeningSlot].pixels[i], expected[i]);
    // With the first layer missing, only the darkening and the second layer show. The centre
    // glides from the origin to (50, 20), and the second clock is 500 × 1.2 + 1000 = 1600.
    expected = referenceTunnel(expected, 50, 20, imageTable[secondDotsSlot], 1600);
    tunnelScene(500, 0);
    EXPECT_EQ(snapshot(), expected);

    imageTable[tileSlot] = Image{};
    const Frame before = snapshot();
    // A missing tile still sets the clock, but draws nothing.
    warpScene(77);
    EXPECT_EQ(effectClock, 77);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(TextureScenesTest, RotozoomSceneAtTimeZeroPaintsTheCentreTexels)
{
    // At frame time 0 each layer's zoom is zero, so it paints one texel, moved by elapsed times
    // 0.001. 5000 shifts by 5 to 37, and 2500 shifts by 2.5, truncating to 34.
    for (auto [elapsed, u] : {std::pair{0, 32}, {5000, 37}, {2500, 34}}) {
        clearCanvas(makePixel(10, 200, 30, 255));
        Frame expected = snapshot();
        for (int i = 0; i < canvasPixels; ++i) {
            // The darkening first, then the first layer, then the second, each blended over the
            // last.
            Pixel p = blendPixel(imageTable[darkeningSlot].pixels[i], expected[i]);
            p = blendPixel(texel(imageTable[firstDotsSlot], u, u), p);
            expected[i] = blendPixel(texel(imageTable[secondDotsSlot], u, u), p);
        }
        rotozoomScene(0, elapsed);
        EXPECT_EQ(snapshot(), expected) << elapsed;
    }
}

TEST_F(TextureScenesTest, RotozoomSceneGivesTheScalarFormsBytesForEveryPairOfTextures)
{
    // The AVX2 form blends a canvas-sized darkening and both layers in one pass; the scalar
    // form blits the picture and draws each layer over it. Pairs of textures of several shapes,
    // missing ones among them, over darkening pictures of the canvas's size, smaller, and
    // missing; clocks over the whole range.
    std::vector<Image> textures;
    for (auto [w, h, alpha] : {std::tuple{64, 64, -1}, {64, 64, 200}, {5, 3, -1}, {160, 7, 90}, {1, 1, 130}})
        textures.push_back(makeTexture(w, h, alpha));
    textures.emplace_back();
    const std::array<Image, 3> darkenings{makeTexture(160, 100, -1), makeTexture(80, 50, 40), Image{}};
    std::mt19937 random(31);
    std::uniform_int_distribution<std::int32_t> clocks(std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max());
    std::size_t n = 0;
    for (const Image& first : textures)
        for (const Image& second : textures)
            for (const Image& darkening : darkenings) {
                ++n;
                imageTable[firstDotsSlot] = first;
                imageTable[secondDotsSlot] = second;
                imageTable[darkeningSlot] = darkening;
                const std::int32_t frameTime = n % 3 == 0 ? static_cast<std::int32_t>(n * 20) : clocks(random);
                // Even cases use small elapsed values and odd cases random ones over the full
                // int32 range.
                const std::int32_t elapsed = n % 2 == 0 ? static_cast<std::int32_t>(n * 7) : clocks(random);
                const Frame noise = noiseFrame(static_cast<unsigned>(n));
                std::array<Frame, 2> frames;
                for (const VectorPath path : {VectorPath::scalar, VectorPath::avx2}) {
                    const VectorPathChoice choice(path);
                    std::copy(noise.begin(), noise.end(), view.begin());
                    rotozoomScene(frameTime, elapsed);
                    // The bool indexes the frame: the scalar result at 0 and AVX2 at 1.
                    frames[path == VectorPath::avx2] = snapshot();
                }
                ASSERT_EQ(frames[1], frames[0]) << first.width << 'x' << first.height << " and " << second.width << 'x'
                                                << second.height << " over " << darkening.width << 'x'
                                                << darkening.height << " at " << frameTime << ", " << elapsed;
            }
}

TEST_F(TextureScenesTest, RotozoomSceneLayersFollowTheClock)
{
    clearCanvas(0);
    Frame expected = snapshot();
    for (int i = 0; i < canvasPixels; ++i) expected[i] = blendPixel(imageTable[darkeningSlot].pixels[i], expected[i]);
    const float t = 12345;
    // Each layer's zoom is twice the sine of the frame time at its own rate, using std::sin rather
    // than the fast sine.
    const auto zoom1 = static_cast<float>(2 * static_cast<double>(static_cast<float>(std::sin(t * f32(0.0004f)))));
    const auto zoom2 = static_cast<float>(2 * static_cast<double>(static_cast<float>(std::sin(t * f32(0.0005f)))));
    // The shift is the elapsed time times 0.001 and is shared by both layers.
    const auto shift = static_cast<float>(678 * f32(0.001f));
    rotozoom(static_cast<float>(t * f32(0.002f)), zoom1, shift, imageTable[firstDotsSlot], expected);
    rotozoom(static_cast<float>(t * f32(0.0035f)), zoom2, shift, imageTable[secondDotsSlot], expected);
    rotozoomScene(12345, 678);
    EXPECT_EQ(snapshot(), expected);
}

TEST_F(TextureScenesTest, WarpSceneSetsTheClockAndCoversTheCanvas)
{
    clearCanvas(0);
    warpScene(4321);
    EXPECT_EQ(effectClock, 4321);
    // The warp covers the whole canvas and overwrites it, so the zero-filled start does not show.
    EXPECT_EQ(snapshot(), referenceWarp(Frame{}, imageTable[tileSlot], 4321));
}

} // namespace
} // namespace velq
