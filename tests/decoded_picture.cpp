#include "decoded_picture.h"

#include <memory>

// The test program's one copy of the decoder, private to this file: the library has its own,
// private to its TGA loader.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#include <stb_image.h>

namespace velq {

DecodedPicture decodePicture(const std::filesystem::path& path, int channels)
{
    DecodedPicture picture;
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load(path.c_str(), &picture.width, &picture.height, &picture.storedChannels, channels), stbi_image_free);
    if (!pixels) {
        picture = DecodedPicture{};
        picture.error = path.string() + ": " + stbi_failure_reason();
        return picture;
    }
    picture.pixels.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(picture.width) * picture.height * channels);
    return picture;
}

} // namespace velq
