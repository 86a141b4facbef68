// The header of the capture's audio.wav (16-bit stereo PCM at 44100 Hz) in its two forms: the
// plain 44-byte RIFF header, whose sizes are 32 bits, and an 80-byte one with room for the
// 64-bit sizes of RF64 (EBU Tech 3306), for audio beyond 4 GiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velq {

constexpr int wavRate = 44100;
constexpr int wavChannels = 2;
constexpr int wavBytesPerFrame = wavChannels * 2;
constexpr std::size_t wavHeaderSize = 44;
constexpr std::size_t longWavHeaderSize = 80;

// Whether dataBytes of samples fit a plain RIFF header (its size field counts 36 more bytes).
constexpr bool fitsPlainWav(std::uint64_t dataBytes) { return dataBytes <= 0xFFFFFFFFull - 36; }

// The header for dataBytes of samples. The plain form: empty when the sizes do not fit. The
// long form: a RIFF file with the 28 bytes of the RF64 size chunk held by a JUNK chunk while
// the sizes fit 32 bits, else an RF64 file whose ds64 chunk holds them (the 32-bit fields then
// read 0xFFFFFFFF).
std::vector<std::uint8_t> wavHeader(std::uint64_t dataBytes, bool longForm);

} // namespace velq
