// A loaded picture, blended over the canvas or sampled as a texture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "display/canvas.h"
#include "io/files.h"

namespace velq {

struct Image {
    // width x height Pixels, top row first, each row left to right; empty when not loaded.
    std::vector<Pixel> pixels;
    std::uint16_t height = 0;
    std::uint16_t width = 0;
};

// Fills the record from a TGA file (a path containing ".tga" or ".TGA") or a raw file whose
// size is in its name (pic_160x100.raw). False when nothing was loaded: the reason has been
// reported (reportLoadProblem) and the record is left empty.
// stop, asked between the blocks of the read, ends it (false, nothing reported).
bool loadImage(const char* path, Image& image, StopTest stop = nullptr);
// The largest picture either loader accepts, in pixels (64 MiB of Pixels): a size beyond it
// comes from a damaged header or name, not from a picture of this show.
constexpr std::size_t maxImagePixels = std::size_t{1} << 24;

// The largest picture file read: the largest picture, run-length encoded a pixel a packet.
constexpr std::size_t maxPictureFileBytes = std::size_t{128} << 20;

// The most pixels that bytes of pixel data could give, depth bytes a pixel: a run-length
// packet repeats one pixel value 128 times at the most, so no file gives more than 128 pixels
// for every depth bytes. Uncompressed and raw files are held to the same bound, so that one cut
// short to almost nothing is taken for a damaged size: a claim past it is refused before
// anything is allocated.
constexpr std::size_t pixelCapacity(std::size_t bytes, std::size_t depth)
{
    return 128 * (bytes / depth);
}

// Reads a TGA file whole and decodes it with decodeTgaImage; false, with the reason reported
// ("PATH: cannot open TGA picture: REASON", or "cannot read" for a file that opened) and the
// record left empty, on any failure. A file cut short loads and is reported with the number of
// pixels missing.
bool loadTgaImage(const char* path, Image& image, StopTest stop = nullptr);
// Decodes a true-colour TGA (24 bits without alpha bits, 32 bits with alpha bits; uncompressed
// or run-length encoded; any storage order) into top-down, left-to-right RGBA. False, with
// the reason in problem and the record left empty, when it cannot, and before anything is
// allocated when the header claims more pixels than pixelCapacity gives for the file's pixel
// data, or when not one pixel is whole in it. Pixel data cut short is otherwise no failure:
// the pixels it lacks are transparent black (alpha 0, at any depth), counted in missingPixels.
bool decodeTgaImage(std::span<const std::uint8_t> file, Image& image, std::string& problem,
                    std::size_t& missingPixels);
bool decodeTgaImage(std::span<const std::uint8_t> file, Image& image, std::string& problem);

// The width and height written in a raw picture's name, as read by "%d" (so they may be
// negative or 0); nothing when the name does not fit name_WIDTHxHEIGHT.ext with fields of at
// most 5 characters.
struct RawImageSize {
    int width = 0;
    int height = 0;
};
std::optional<RawImageSize> parseRawImageSize(const char* path);
// Reads width x height RGBA pixels from a headerless file; pixels past the file's end are
// transparent black. False, with the reason reported and the record left empty, on failure.
// A file holding no whole pixel, or too few for its size (see pixelCapacity), is refused.
bool loadRawImage(const char* path, Image& image, int width, int height, StopTest stop = nullptr);

// Releases the pixels and zeroes the size.
void freeImage(Image& image);
// Blends the picture over the canvas with its top-left pixel at (x, y), clipped to the canvas:
// SSE2 four pixels at a time (the plain loop where there is no SSE2), or AVX2 eight at a time
// as vectorPath() says; both give blendPixel's bytes.
void blitImage(const Image& image, std::int32_t x, std::int32_t y);

// The blend shared by blitImage and the texture layers: (source * a + dest * (255 - a)) >> 8
// per colour channel; the destination's alpha byte is kept. The divisor is 256, not 255.
constexpr Pixel blendPixel(Pixel source, Pixel dest)
{
    const std::uint32_t a = pixelAlpha(source);
    const std::uint32_t r = (pixelRed(source) * a + pixelRed(dest) * (255 - a)) >> 8;
    const std::uint32_t g = (pixelGreen(source) * a + pixelGreen(dest) * (255 - a)) >> 8;
    const std::uint32_t b = (pixelBlue(source) * a + pixelBlue(dest) * (255 - a)) >> 8;
    return makePixel(r, g, b, pixelAlpha(dest));
}

} // namespace velq
