// TGA pictures, decoded by stb_image with only its TGA reader compiled in.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "image/image.h"
#include "io/files.h"

// Static functions only: no symbol of the decoder leaves this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

namespace velq {

namespace {

// The 18-byte header: only the fields the loader needs.
constexpr std::size_t tgaHeaderSize = 18;
constexpr std::size_t idLengthOffset = 0;
constexpr std::size_t colourMapTypeOffset = 1;
constexpr std::size_t imageTypeOffset = 2;
constexpr std::size_t widthOffset = 12;
constexpr std::size_t heightOffset = 14;
constexpr std::size_t depthOffset = 16;
constexpr std::size_t descriptorOffset = 17;
constexpr std::uint8_t trueColour = 2;
constexpr std::uint8_t trueColourRle = 10;
// Image descriptor: low 4 bits the alpha-bit count, bit 4 right-to-left, bit 5 top-down.
constexpr std::uint8_t alphaBitsMask = 0x0F;
constexpr std::uint8_t rightToLeftBit = 0x10;
constexpr std::uint8_t topDownBit = 0x20;
constexpr std::uint8_t rlePacketRunBit = 0x80;

struct StbFree {
    void operator()(stbi_uc* data) const { stbi_image_free(data); }
};

// How many of the count pixels the file holds whole from offset on, in storage order; for a
// run-length file by walking its packets (a run packet whose value is cut off counts none).
std::size_t wholePixels(std::span<const std::uint8_t> file, std::size_t offset, std::size_t count,
                        std::size_t bytesPerPixel, bool rle)
{
    if (offset >= file.size()) return 0;
    if (!rle) return std::min(count, (file.size() - offset) / bytesPerPixel);
    std::size_t done = 0;
    std::size_t at = offset;
    while (done < count && at < file.size()) {
        const unsigned header = file[at++];
        const std::size_t run = (header & 0x7Fu) + 1;
        const std::size_t left = (file.size() - at) / bytesPerPixel;
        if (header & rlePacketRunBit) {
            if (left == 0) break;
            at += bytesPerPixel;
            done += run;
        } else {
            done += std::min(run, left);
            if (left < run) break;
            at += run * bytesPerPixel;
        }
    }
    return std::min(done, count);
}

// The decoding itself: nullptr when the record was filled, else the reason. A file cut short
// fills the record, with its missing pixels transparent black, counted in missing.
const char* decodeInto(std::span<const std::uint8_t> file, Image& image, std::size_t& missing)
{
    if (file.size() < tgaHeaderSize) return "shorter than a TGA header";
    const unsigned type = file[imageTypeOffset];
    const unsigned depth = file[depthOffset];
    const unsigned descriptor = file[descriptorOffset];
    const unsigned alphaBits = descriptor & alphaBitsMask;
    const std::size_t width = file[widthOffset] | file[widthOffset + 1] << 8;
    const std::size_t height = file[heightOffset] | file[heightOffset + 1] << 8;

    // True colour only: 24 bits with no alpha bits, or 32 bits with alpha bits.
    if (file[colourMapTypeOffset] != 0 || (type != trueColour && type != trueColourRle))
        return "not a true-colour TGA (colour-mapped, grey-scale or unknown type)";
    if (!((depth == 24 && alphaBits == 0) || (depth == 32 && alphaBits != 0)))
        return "unsupported pixel depth or alpha-bit count (only 24 bits without alpha, 32 with)";
    if (width == 0 || height == 0) return "picture of size 0";
    if (width * height > maxImagePixels) return "picture too large";
    const std::size_t pixelData = tgaHeaderSize + file[idLengthOffset];
    // Before anything is allocated: a header that claims far more than its file could hold
    // is damage, not a picture cut short.
    const std::size_t dataBytes = file.size() > pixelData ? file.size() - pixelData : 0;
    if (width * height > pixelCapacity(dataBytes, depth / 8)) return "claims more pixels than its file could hold";
    const std::size_t present = wholePixels(file, pixelData, width * height, depth / 8, type == trueColourRle);
    if (present == 0) return "none of its pixels is in the file";
    missing = width * height - present;
    // The decoder would leave the rows of a short uncompressed file unfilled: it gets zero
    // bytes to read instead, as a run-length file gets past its end.
    std::vector<std::uint8_t> padded;
    if (type == trueColour && missing > 0) {
        try {
            padded.assign(file.begin(), file.end());
            padded.resize(pixelData + width * height * (depth / 8));
        } catch (const std::bad_alloc&) {
            return "out of memory";
        }
        file = padded;
    }

    if (file.size() > static_cast<std::size_t>(INT32_MAX)) return "file too large";
    int decodedWidth = 0;
    int decodedHeight = 0;
    int components = 0;
    // Four components asked for: 24-bit pixels get alpha 255, 32-bit ones keep theirs. The
    // decoder swaps blue-green-red into red-green-blue and turns bottom-up rows top-down
    // itself; it does not look at the right-to-left bit.
    const std::unique_ptr<stbi_uc, StbFree> decoded{stbi_load_from_memory(
        file.data(), static_cast<int>(file.size()), &decodedWidth, &decodedHeight, &components, 4)};
    if (!decoded) return stbi_failure_reason();
    if (static_cast<std::size_t>(decodedWidth) != width || static_cast<std::size_t>(decodedHeight) != height)
        return "decoded size differs from the header";

    std::vector<Pixel> pixels;
    try {
        pixels.resize(width * height);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
    std::memcpy(pixels.data(), decoded.get(), pixels.size() * sizeof(Pixel));
    // The pixels the file does not hold are transparent black, whatever the depth: the
    // decoder gives a 24-bit picture's zero bytes full alpha. They are the last in storage
    // order, which the decoder has turned top-down but not yet right-to-left.
    for (std::size_t i = present; i < width * height; ++i) {
        const std::size_t row = i / width;
        const std::size_t shown = (descriptor & topDownBit) ? row : height - 1 - row;
        pixels[shown * width + i % width] = 0;
    }
    if (descriptor & rightToLeftBit) {
        for (std::size_t row = 0; row < height; ++row) {
            const auto first = pixels.begin() + static_cast<std::ptrdiff_t>(row * width);
            std::reverse(first, first + static_cast<std::ptrdiff_t>(width));
        }
    }

    image.pixels = std::move(pixels);
    image.width = static_cast<std::uint16_t>(width);
    image.height = static_cast<std::uint16_t>(height);
    return nullptr;
}

} // namespace

bool decodeTgaImage(std::span<const std::uint8_t> file, Image& image, std::string& problem,
                    std::size_t& missingPixels)
{
    freeImage(image);
    missingPixels = 0;
    const char* reason = decodeInto(file, image, missingPixels);
    if (reason == nullptr) return true;
    missingPixels = 0;
    problem = reason;
    return false;
}

bool decodeTgaImage(std::span<const std::uint8_t> file, Image& image, std::string& problem)
{
    std::size_t missingPixels = 0;
    return decodeTgaImage(file, image, problem, missingPixels);
}

bool loadTgaImage(const char* path, Image& image, StopTest stop)
{
    freeImage(image);
    std::string problem;
    std::vector<char> bytes;
    ReadFailure failure = ReadFailure::none;
    if (!readDataFile(path, maxPictureFileBytes, stop, bytes, problem, failure)) {
        if (failure == ReadFailure::missing || failure == ReadFailure::cannotOpen)
            reportLoadProblem(path, "cannot open TGA picture: " + problem);
        else if (failure != ReadFailure::stopped)
            reportLoadProblem(path, "cannot read TGA picture: " + problem);
        return false;
    }
    std::size_t missing = 0;
    const bool loaded =
        decodeTgaImage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, image, problem, missing);
    if (!loaded) reportLoadProblem(path, "cannot read TGA picture: " + problem);
    else if (missing > 0)
        reportLoadProblem(path, "TGA picture cut short: " + std::to_string(missing) + " of " +
                                    std::to_string(image.pixels.size()) + " pixels missing (left transparent)");
    return loaded;
}

} // namespace velq
