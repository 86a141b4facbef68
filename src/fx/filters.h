// Whole-rectangle post effects that rework the canvas in place after a scene is drawn. They
// change only the red, green and blue bytes; alpha bytes are neither read nor written.
//
// Rectangles are left, top, right, bottom with right and bottom exclusive. Each coordinate is
// taken as a 16-bit signed value (only the low 16 bits of the argument count), then left and
// top are raised to 0 and right and bottom lowered to the canvas size; an empty result changes
// nothing.
#pragma once

#include <array>
#include <cstdint>

#include "display/canvas.h"

namespace velq {

// Horizontal then vertical box blur inside the rectangle: each channel becomes the truncated
// mean of the samples within radius that lie inside the rectangle. Only the low 8 bits of
// radius count; 0 does nothing.
void boxBlur(CanvasView pixels, std::int32_t left, std::int32_t top, std::int32_t right,
             std::int32_t bottom, std::int32_t radius);

// The C library's rand() as glibc makes it, drawn inline: the noise draws a number a pixel,
// and the library's call takes a lock each time. An additive feedback generator,
// x[i] = x[i - 31] + x[i - 3] modulo 2^32, giving x[i] >> 1; srand's seed fills the first 31
// words by the minimal standard linear congruence (16807), and the first 310 numbers are
// thrown away. The same numbers as std::rand() after std::srand(seed) with glibc, and on every
// other system too.
class NoiseRandom {
public:
    explicit NoiseRandom(std::uint32_t seed = 1);
    std::int32_t next()
    {
        const std::uint32_t value = state_[front_] += state_[rear_];
        front_ = front_ + 1 == degree ? 0 : front_ + 1;
        rear_ = rear_ + 1 == degree ? 0 : rear_ + 1;
        return static_cast<std::int32_t>(value >> 1);
    }

private:
    static constexpr int degree = 31;
    std::array<std::uint32_t, degree> state_{};
    int front_ = 3, rear_ = 0; // x[i - 3] and x[i - 31]
};

// The run's one noise sequence, never reseeded by the show: unseeded, as rand() is.
NoiseRandom& noiseRandom();

// Adds one offset per pixel, (noiseRandom().next() % amplitude) - amplitude / 2, to all three
// channels, clamped to 0..255; one random draw per pixel in row order. Only the low 8 bits of
// amplitude count; 0 does nothing.
void addNoise(CanvasView pixels, std::int32_t left, std::int32_t top, std::int32_t right,
              std::int32_t bottom, std::int32_t amplitude);

// Maps each channel b to b * (256 / (high - low)) - low, truncated and clamped to 0..255: the
// lower bound is subtracted after the gain. high == low blackens the rectangle. low and high
// are 16-bit signed values.
void applyLevels(CanvasView pixels, std::int32_t left, std::int32_t top, std::int32_t right,
                 std::int32_t bottom, std::int32_t low, std::int32_t high);

} // namespace velq
