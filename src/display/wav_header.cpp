#include "display/wav_header.h"


namespace velq {

namespace {

void putLe(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putTag(std::vector<std::uint8_t>& out, const char (&tag)[5])
{
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

std::vector<std::uint8_t> wavHeader(std::uint64_t dataBytes, bool longForm)
{
    std::vector<std::uint8_t> h;
    const std::size_t size = longForm ? longWavHeaderSize : wavHeaderSize;
    // The RIFF size counts everything after its own field.
    const std::uint64_t riffBytes = size - 8 + dataBytes;
    const bool rf64 = riffBytes > 0xFFFFFFFFull;
    if (rf64 && !longForm) return h;
    h.reserve(size);
    putTag(h, rf64 ? "RF64" : "RIFF");
    putLe(h, rf64 ? 0xFFFFFFFFull : riffBytes, 4);
    putTag(h, "WAVE");
    if (longForm) {
        putTag(h, rf64 ? "ds64" : "JUNK");
        putLe(h, 28, 4);
        putLe(h, rf64 ? riffBytes : 0, 8);
        putLe(h, rf64 ? dataBytes : 0, 8);
        putLe(h, rf64 ? dataBytes / wavBytesPerFrame : 0, 8);
        putLe(h, 0, 4); // no table of further chunk sizes
    }
    putTag(h, "fmt ");
    putLe(h, 16, 4);
    putLe(h, 1, 2); // PCM
    putLe(h, wavChannels, 2);
    putLe(h, wavRate, 4);
    putLe(h, wavRate * wavBytesPerFrame, 4);
    putLe(h, wavBytesPerFrame, 2);
    putLe(h, 16, 2);
    putTag(h, "data");
    putLe(h, rf64 ? 0xFFFFFFFFull : dataBytes, 4);
    return h;
}

} // namespace velq
