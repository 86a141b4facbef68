// XM modules for tests: known speed, tempo, rows and effects, written on the fly with the
// format library's writer. One optional instrument (a square wave) so that rendered audio is
// not silence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "formats/formats.h"

namespace velq::xm {

// Effect numbers as XM stores them.
constexpr std::uint8_t effectBreak = 0x0D;    // Dxx: to row xx (decimal digits) of the next order
constexpr std::uint8_t effectJump = 0x0B;     // Bxx: to order xx
constexpr std::uint8_t effectExtended = 0x0E; // E6x: pattern loop (E60 marks the start)
constexpr std::uint8_t effectSpeed = 0x0F;    // Fxx: speed below 0x20, tempo from 0x20
constexpr std::uint8_t effectZ = 35;          // Zxx: the sync command

using Cell = formats::XmCell;

struct Pattern {
    int rows = 0;
    int channels = 0;
    std::vector<Cell> cells;
    Pattern(int rowCount, int channelCount)
        : rows(rowCount), channels(channelCount), cells(static_cast<std::size_t>(rowCount * channelCount))
    {
    }
    Cell& at(int row, int channel) { return cells[static_cast<std::size_t>(row * channels + channel)]; }
    Pattern& z(int row, int channel, int value)
    {
        at(row, channel).effect = effectZ;
        at(row, channel).param = static_cast<std::uint8_t>(value);
        return *this;
    }
    Pattern& effect(int row, int channel, std::uint8_t number, std::uint8_t param)
    {
        at(row, channel).effect = number;
        at(row, channel).param = param;
        return *this;
    }
    Pattern& note(int row, int channel, std::uint8_t key)
    {
        at(row, channel).note = key;
        at(row, channel).instrument = 1;
        return *this;
    }
};

struct Module {
    int channels = 2;
    int speed = 6;   // ticks per row
    int tempo = 125; // so a row lasts speed * 2500 / tempo ms
    int restart = 0;
    std::vector<std::uint8_t> orders;
    std::vector<Pattern> patterns;
    bool withInstrument = false;
};

// The module in the writer's terms: one pattern of rows x channels cells each.
inline formats::XmModule toXmModule(const Module& m)
{
    formats::XmModule out;
    out.name = "test module";
    out.tracker = "velq tests";
    out.channels = m.channels;
    out.speed = m.speed;
    out.tempo = m.tempo;
    out.restart = m.restart;
    out.orders = m.orders;
    for (const Pattern& p : m.patterns) out.patterns.push_back({p.rows, p.cells});
    if (m.withInstrument) {
        // An 8-bit looped square wave: half the period high, half low.
        formats::XmInstrument square;
        square.name = "square";
        constexpr int length = 64;
        for (int i = 0; i < length; ++i) square.sample.data.push_back(i < length / 2 ? 60 * 256 : -60 * 256);
        square.sample.sixteenBit = false;
        square.sample.loopLength = length;
        square.sample.volume = 48;
        out.instruments.push_back(std::move(square));
    }
    return out;
}

inline std::vector<std::uint8_t> writeXm(const Module& m) { return formats::encodeXm(toXmModule(m)); }

inline void saveXm(const std::filesystem::path& path, const Module& m)
{
    if (!formats::writeFile(path.string(), writeXm(m))) throw std::runtime_error("cannot write " + path.string());
}

} // namespace velq::xm
