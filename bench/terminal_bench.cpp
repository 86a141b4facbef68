// Bytes the terminal receives for the default show: our encoder beside chafa and libcaca
// printing the same pictures as 16-colour ASCII at 80x50. The show is captured at 60 frames a
// second, as the live show draws it, and replayed:
// - every 24th frame (2.5 a second) as a full redraw: ours from the cells, the peers from the
//   picture of those cells as the window shows it (640x400);
// - every frame in order through one encoder, for the mean bytes of a frame that changed
//   something.
// The capture is made by running the program of this build on its data2/. With
// VELQ_BENCH_CAPTURES=DIR it is kept in DIR and reused; otherwise it goes to a temporary
// folder removed at exit. Without the program or its data the benchmarks are skipped.
//
// The counters carry the figures: bytes per frame, the ratios to the peers' full redraw
// measured in the same run, and for our encoder the share of its bytes that move the cursor
// and the median time of a frame (frame_median_us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <caca.h>
#include <chafa.h>

#include "display/cell_converter.h"
#include "display/glyph_renderer.h"
#include "display/terminal_encoder.h"
#include "show_capture.h"

namespace {

using namespace velq;
namespace fs = std::filesystem;

constexpr std::size_t cellFrameBytes = consoleCells * 2;
constexpr std::size_t fullRedrawStride = 24;

std::vector<std::uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CellBuffer cellsOfFrame(const std::vector<std::uint8_t>& bytes, std::size_t frame)
{
    CellBuffer cells{};
    const std::uint8_t* at = bytes.data() + frame * cellFrameBytes;
    for (int i = 0; i < consoleCells; ++i) cells[i] = Cell{at[2 * i], at[2 * i + 1]};
    return cells;
}

// Bytes of the cursor moves among an encoded frame's: CUP, CUF, CUB, CUD, CUU, CHA, VPA, IND, RI,
// CR, LF and backspace. Cells re-sent instead of a move, and placeholders, count as printed cells.
std::size_t cursorMoveBytes(const std::string& bytes)
{
    std::size_t moves = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const char c = bytes[at];
        if (c == '\r' || c == '\n' || c == '\b') {
            ++moves;
            ++at;
        } else if (c != '\x1b' || at + 1 == bytes.size()) {
            ++at;
        } else if (bytes[at + 1] != '[') {
            if (bytes[at + 1] == 'D' || bytes[at + 1] == 'M') moves += 2;
            at += 2;
        } else {
            std::size_t end = at + 2; // past the parameters, at the final byte
            while (end < bytes.size() && bytes[end] >= 0x30 && bytes[end] <= 0x3F) ++end;
            if (end == bytes.size()) break;
            if (std::string_view("ABCDGHd").find(bytes[end]) != std::string_view::npos) moves += end - at + 1;
            at = end + 1;
        }
    }
    return moves;
}

// The peers as the conversion benchmark sets them up (80x50 cells, 16 colours, ASCII), given the
// picture our cells make, so that all three draw the same picture.
class Chafa {
public:
    Chafa()
    {
        chafa_set_n_threads(1);
        symbols_ = chafa_symbol_map_new();
        chafa_symbol_map_add_by_tags(symbols_, CHAFA_SYMBOL_TAG_ASCII);
        config_ = chafa_canvas_config_new();
        chafa_canvas_config_set_geometry(config_, consoleColumns, consoleRows);
        chafa_canvas_config_set_canvas_mode(config_, CHAFA_CANVAS_MODE_INDEXED_16);
        chafa_canvas_config_set_symbol_map(config_, symbols_);
        canvas_ = chafa_canvas_new(config_);
        termInfo_ = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
    }
    ~Chafa()
    {
        chafa_term_info_unref(termInfo_);
        chafa_canvas_unref(canvas_);
        chafa_canvas_config_unref(config_);
        chafa_symbol_map_unref(symbols_);
    }
    Chafa(const Chafa&) = delete;
    Chafa& operator=(const Chafa&) = delete;

    std::size_t fullRedrawBytes(const CellImage& picture)
    {
        chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGB8, picture.data(), cellImageWidth, cellImageHeight,
                                     cellImageStride);
        GString* printed = chafa_canvas_print(canvas_, termInfo_);
        const std::size_t size = printed->len;
        g_string_free(printed, TRUE);
        return size;
    }

private:
    ChafaSymbolMap* symbols_ = nullptr;
    ChafaCanvasConfig* config_ = nullptr;
    ChafaCanvas* canvas_ = nullptr;
    ChafaTermInfo* termInfo_ = nullptr;
};

class Libcaca {
public:
    Libcaca()
    {
        canvas_ = caca_create_canvas(consoleColumns, consoleRows);
        dither_ = caca_create_dither(24, cellImageWidth, cellImageHeight, cellImageStride, 0x0000FF, 0x00FF00,
                                     0xFF0000, 0);
        caca_set_dither_charset(dither_, "ascii");
        caca_set_dither_color(dither_, "16");
    }
    ~Libcaca()
    {
        caca_free_dither(dither_);
        caca_free_canvas(canvas_);
    }
    Libcaca(const Libcaca&) = delete;
    Libcaca& operator=(const Libcaca&) = delete;

    std::size_t fullRedrawBytes(const CellImage& picture)
    {
        caca_dither_bitmap(canvas_, 0, 0, consoleColumns, consoleRows, dither_, picture.data());
        std::size_t size = 0;
        void* exported = caca_export_canvas_to_memory(canvas_, "ansi", &size);
        std::free(exported);
        return size;
    }

private:
    caca_canvas_t* canvas_ = nullptr;
    caca_dither_t* dither_ = nullptr;
};

// The frames and the byte counts, measured once for all the benchmarks of the run.
struct Replay {
    std::string problem;
    std::vector<std::uint8_t> cells; // the 60-frames-a-second capture
    std::size_t frames = 0;
    double oursFullRedraw = 0, chafaFullRedraw = 0, libcacaFullRedraw = 0;
    double oursChangedFrame = 0, changedShare = 0;
    double movesFullRedraw = 0, movesChangedFrame = 0; // shares of our bytes that move the cursor

    Replay()
    {
        const fs::path live = bench::showAt60(problem);
        if (live.empty()) return;
        cells = readBytes(live / "cells.bin");
        frames = cells.size() / cellFrameBytes;
        if (frames < 2) {
            problem = "the capture holds no frames";
            return;
        }

        Chafa chafa;
        Libcaca libcaca;
        std::string out;
        auto picture = std::make_unique<CellImage>();
        double ours = 0, oursMoves = 0, chafaBytes = 0, libcacaBytes = 0, sampled = 0;
        for (std::size_t f = 0; f < frames; f += fullRedrawStride, ++sampled) {
            const CellBuffer frame = cellsOfFrame(cells, f);
            TerminalEncoder encoder;
            encoder.encode(frame, consoleColumns, consoleRows, out);
            ours += static_cast<double>(out.size());
            oursMoves += static_cast<double>(cursorMoveBytes(out));
            renderCells(frame, *picture);
            chafaBytes += static_cast<double>(chafa.fullRedrawBytes(*picture));
            libcacaBytes += static_cast<double>(libcaca.fullRedrawBytes(*picture));
        }
        oursFullRedraw = ours / sampled;
        movesFullRedraw = oursMoves / ours;
        chafaFullRedraw = chafaBytes / sampled;
        libcacaFullRedraw = libcacaBytes / sampled;

        TerminalEncoder encoder;
        encoder.encode(cellsOfFrame(cells, 0), consoleColumns, consoleRows, out);
        double changedBytes = 0, changedMoves = 0;
        std::size_t changed = 0;
        for (std::size_t f = 1; f < frames; ++f) {
            encoder.encode(cellsOfFrame(cells, f), consoleColumns, consoleRows, out);
            if (out.empty()) continue;
            changedBytes += static_cast<double>(out.size());
            changedMoves += static_cast<double>(cursorMoveBytes(out));
            ++changed;
        }
        oursChangedFrame = changed ? changedBytes / static_cast<double>(changed) : 0;
        changedShare = static_cast<double>(changed) / static_cast<double>(frames - 1);
        movesChangedFrame = changedBytes > 0 ? changedMoves / changedBytes : 0;
    }
};

const Replay& replay()
{
    static const Replay measured;
    return measured;
}

void reportAgainstPeers(benchmark::State& state, double bytes)
{
    const Replay& r = replay();
    state.counters["bytes"] = bytes;
    state.counters["x_chafa"] = bytes / r.chafaFullRedraw;
    state.counters["x_libcaca"] = bytes / r.libcacaFullRedraw;
}

// The median time of a frame's encoding, each frame timed alone: a frame's budget is its own,
// and the benchmark's time, a mean, hides how many frames stay within it. Whole: every 24th
// frame as a full redraw; otherwise the frames in order that change something.
double medianFrameMicroseconds(const Replay& r, bool whole)
{
    TerminalEncoder encoder;
    std::string out;
    std::vector<double> times;
    for (std::size_t f = 0; f < r.frames; f += whole ? fullRedrawStride : 1) {
        const CellBuffer cells = cellsOfFrame(r.cells, f);
        if (whole) encoder.reset();
        const auto start = std::chrono::steady_clock::now();
        encoder.encode(cells, consoleColumns, consoleRows, out);
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        if (whole || (f > 0 && !out.empty())) times.push_back(took.count());
    }
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

// A whole frame as the first frame or a resize sends it.
void BM_TerminalFullRedraw(benchmark::State& state)
{
    const Replay& r = replay();
    if (!r.problem.empty()) return state.SkipWithError(r.problem.c_str());
    TerminalEncoder encoder;
    std::string out;
    std::size_t f = 0;
    for (auto _ : state) {
        encoder.reset();
        encoder.encode(cellsOfFrame(r.cells, f), consoleColumns, consoleRows, out);
        benchmark::DoNotOptimize(out.data());
        f = (f + fullRedrawStride) % r.frames;
    }
    reportAgainstPeers(state, r.oursFullRedraw);
    state.counters["moves"] = r.movesFullRedraw;
    state.counters["frame_median_us"] = medianFrameMicroseconds(r, true);
}
BENCHMARK(BM_TerminalFullRedraw);

// The frames of the show at 60 a second, in order; bytes is the mean of those that changed
// something (the others write nothing), changed the share of such frames.
void BM_TerminalChangedFrame60(benchmark::State& state)
{
    const Replay& r = replay();
    if (!r.problem.empty()) return state.SkipWithError(r.problem.c_str());
    TerminalEncoder encoder;
    std::string out;
    std::size_t f = 0;
    for (auto _ : state) {
        encoder.encode(cellsOfFrame(r.cells, f), consoleColumns, consoleRows, out);
        benchmark::DoNotOptimize(out.data());
        f = (f + 1) % r.frames;
    }
    reportAgainstPeers(state, r.oursChangedFrame);
    state.counters["changed"] = r.changedShare;
    state.counters["moves"] = r.movesChangedFrame;
    state.counters["frame_median_us"] = medianFrameMicroseconds(r, false);
}
BENCHMARK(BM_TerminalChangedFrame60);

// A peer printing the full redraw of every 24th frame's picture; only its own work is timed.
template <typename Peer>
void peerFullRedraw(benchmark::State& state, double Replay::*bytes)
{
    const Replay& r = replay();
    if (!r.problem.empty()) return state.SkipWithError(r.problem.c_str());
    Peer peer;
    auto picture = std::make_unique<CellImage>();
    std::size_t f = 0;
    for (auto _ : state) {
        state.PauseTiming();
        renderCells(cellsOfFrame(r.cells, f), *picture);
        state.ResumeTiming();
        benchmark::DoNotOptimize(peer.fullRedrawBytes(*picture));
        f = (f + fullRedrawStride) % r.frames;
    }
    reportAgainstPeers(state, r.*bytes);
}

void BM_PeerChafaFullRedraw(benchmark::State& state) { peerFullRedraw<Chafa>(state, &Replay::chafaFullRedraw); }
BENCHMARK(BM_PeerChafaFullRedraw);

void BM_PeerLibcacaFullRedraw(benchmark::State& state) { peerFullRedraw<Libcaca>(state, &Replay::libcacaFullRedraw); }
BENCHMARK(BM_PeerLibcacaFullRedraw);

} // namespace
