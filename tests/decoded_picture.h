// Pictures the program writes (PNG frames, the data set's TGAs), read back by an independent
// decoder, so that a test does not check a file with the code that wrote it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velq {

struct DecodedPicture {
    int width = 0;
    int height = 0;
    int storedChannels = 0;           // channels in the file itself
    std::vector<std::uint8_t> pixels; // width x height pixels of the requested channels, top row first
    std::string error;                // why decoding failed; empty on success
    explicit operator bool() const { return error.empty(); }
};

// Decodes a PNG or TGA file into channels bytes per pixel (1 to 4; grey, grey and alpha, RGB,
// RGBA), converting as needed.
DecodedPicture decodePicture(const std::filesystem::path& path, int channels);

} // namespace velq
