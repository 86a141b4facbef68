// Picks the loader by the path, and reads headerless raw pictures whose size is in their name.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "image/image.h"
#include "io/files.h"

namespace velq {

namespace {

// A field of the raw name holds at most this many characters.
constexpr std::size_t maxRawFieldLength = 5;

// Reads a field the way "%d" does: blanks skipped, an optional sign, then digits up to the
// first non-digit. Nothing when no digit follows.
std::optional<int> readDecimalField(std::string_view field)
{
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    if (i == field.size() || field[i] < '0' || field[i] > '9') return std::nullopt;
    int value = 0; // at most 5 digits: no overflow
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) value = value * 10 + (field[i] - '0');
    return negative ? -value : value;
}

} // namespace

bool loadImage(const char* path, Image& image, StopTest stop)
{
    // A plain substring test: "pic.tga.old" is a TGA, "pic.Tga" is not.
    const std::string_view name = path;
    if (name.find(".tga") != std::string_view::npos || name.find(".TGA") != std::string_view::npos)
        return loadTgaImage(path, image, stop);
    const std::optional<RawImageSize> size = parseRawImageSize(path);
    if (!size) {
        reportLoadProblem({}, withPath("EEEEEEEEEEEK!!!     no size in name!! %s", path));
        freeImage(image);
        return false;
    }
    return loadRawImage(path, image, size->width, size->height, stop);
}

std::optional<RawImageSize> parseRawImageSize(const char* path)
{
    // Backwards from the last '.': the nearest 'x' before it ends the width field and starts
    // the height field, the nearest '_' before that 'x' starts the width field.
    const std::string_view name = path;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::size_t x = name.rfind('x', dot - 1);
    if (x == std::string_view::npos || x == 0) return std::nullopt;
    const std::size_t underscore = name.rfind('_', x - 1);
    if (underscore == std::string_view::npos) return std::nullopt;

    const std::string_view widthField = name.substr(underscore + 1, x - underscore - 1);
    const std::string_view heightField = name.substr(x + 1, dot - x - 1);
    if (widthField.size() > maxRawFieldLength || heightField.size() > maxRawFieldLength) return std::nullopt;
    const std::optional<int> width = readDecimalField(widthField);
    const std::optional<int> height = readDecimalField(heightField);
    if (!width || !height) return std::nullopt;
    return RawImageSize{*width, *height};
}

bool loadRawImage(const char* path, Image& image, int width, int height, StopTest stop)
{
    freeImage(image);
    // The record holds 16-bit sizes; anything else is a name that only looks like a size.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > maxImagePixels) {
        reportLoadProblem({}, withPath("EEEEEEEEEEEK!!!     bad size " + std::to_string(width) + "x" +
                                           std::to_string(height) + "!! %s",
                                       path));
        return false;
    }
    std::vector<char> bytes;
    std::string problem;
    ReadFailure failure = ReadFailure::none;
    if (!readDataFile(path, maxPictureFileBytes, stop, bytes, problem, failure)) {
        // Only a file that is not there is "not found"; the rest say the system's reason.
        if (failure == ReadFailure::missing)
            reportLoadProblem({}, withPath("EEEEEEEEEEEK!!!     file not found!! %s", path));
        else if (failure == ReadFailure::cannotOpen)
            reportLoadProblem(path, "cannot open raw picture: " + problem);
        else if (failure != ReadFailure::stopped)
            reportLoadProblem(path, "cannot read raw picture: " + problem);
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // A short file is allowed (the rest stays transparent black), but not one that holds no
    // pixel at all or far too few for the size in its name.
    if (bytes.size() < sizeof(Pixel) || count > pixelCapacity(bytes.size(), sizeof(Pixel))) {
        reportLoadProblem(path, bytes.size() < sizeof(Pixel) ? "cannot read raw picture: none of its pixels is in the file"
                                                             : "cannot read raw picture: claims more pixels than its file could hold");
        return false;
    }
    std::vector<Pixel> pixels;
    try {
        // Zero-filled, so a file shorter than its size leaves transparent black.
        pixels.resize(count);
    } catch (const std::bad_alloc&) {
        reportLoadProblem({}, withPath("EEEEEEEEEEEK!!!     not nuff mem!! %s", path));
        return false;
    }
    // Pixel holds red in its low byte, so the file's red, green, blue, alpha bytes are the
    // Pixels' own bytes on this little-endian machine.
    static_assert(std::endian::native == std::endian::little);
    std::memcpy(pixels.data(), bytes.data(), std::min(bytes.size(), count * sizeof(Pixel)));

    image.pixels = std::move(pixels);
    image.width = static_cast<std::uint16_t>(width);
    image.height = static_cast<std::uint16_t>(height);
    return true;
}

} // namespace velq
