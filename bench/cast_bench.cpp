// The cast's cost per frame on the show's own frames, split into its parts: the terminal
// encoder's bytes, their JSON string (the block-at-a-time form beside the byte-at-a-time one
// it is held to) and the whole event written to a file, encoder included.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "display/cast_writer.h"
#include "display/cell_converter.h"
#include "display/terminal_encoder.h"
#include "show_capture.h"

namespace {

using namespace velq;
namespace fs = std::filesystem;

// Every frame of the show at 60 frames a second, and the encoder's bytes for each in turn.
struct ShowCast {
    std::string problem;
    fs::path dir;
    std::vector<CellBuffer> frames;
    std::vector<std::string> encoded;

    ShowCast()
    {
        dir = bench::showAt60(problem);
        if (dir.empty()) return;
        std::ifstream in(dir / "cells.bin", std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        frames.resize(bytes.size() / (2 * consoleCells));
        if (frames.empty()) problem = "the capture holds no frames";
        for (std::size_t f = 0; f < frames.size(); ++f)
            for (std::size_t i = 0; i < consoleCells; ++i) {
                frames[f][i].character = static_cast<std::uint8_t>(bytes[(f * consoleCells + i) * 2]);
                frames[f][i].attributes = static_cast<std::uint8_t>(bytes[(f * consoleCells + i) * 2 + 1]);
            }
        TerminalEncoder encoder;
        for (const CellBuffer& cells : frames) encoder.encode(cells, consoleColumns, consoleRows, encoded.emplace_back());
    }
};

const ShowCast& showCast()
{
    static const ShowCast cast;
    return cast;
}

void countFrames(benchmark::State& state, std::size_t frames)
{
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CastEncoder(benchmark::State& state)
{
    const ShowCast& show = showCast();
    if (!show.problem.empty()) return state.SkipWithError(show.problem.c_str());
    std::string out;
    for (auto _ : state) {
        TerminalEncoder encoder;
        for (const CellBuffer& cells : show.frames) {
            encoder.encode(cells, consoleColumns, consoleRows, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    countFrames(state, show.frames.size());
}
BENCHMARK(BM_CastEncoder)->Unit(benchmark::kMillisecond);

template <void (*append)(std::string&, std::string_view)>
void BM_CastJson(benchmark::State& state)
{
    const ShowCast& show = showCast();
    if (!show.problem.empty()) return state.SkipWithError(show.problem.c_str());
    std::string line;
    line.reserve(1 << 17);
    for (auto _ : state)
        for (const std::string& bytes : show.encoded) {
            line.clear();
            append(line, bytes);
            benchmark::DoNotOptimize(line.data());
        }
    countFrames(state, show.frames.size());
}
BENCHMARK(BM_CastJson<appendJsonStringPlain>)->Name("BM_CastJson/plain")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CastJson<appendJsonString>)->Name("BM_CastJson/block")->Unit(benchmark::kMillisecond);

// The writer as the capture drives it: encoder, JSON and the file.
void BM_CastWriter(benchmark::State& state)
{
    const ShowCast& show = showCast();
    if (!show.problem.empty()) return state.SkipWithError(show.problem.c_str());
    const std::string path = (show.dir / "bench.cast").string();
    for (auto _ : state) {
        std::string problem;
        const auto writer = CastWriter::open(path, "bench", 0, problem);
        if (!writer) return state.SkipWithError(problem.c_str());
        std::int64_t ms = 0;
        for (const CellBuffer& cells : show.frames) writer->writeFrame(cells, ms += 17);
        if (!writer->finish(problem)) return state.SkipWithError(problem.c_str());
    }
    fs::remove(path);
    countFrames(state, show.frames.size());
}
BENCHMARK(BM_CastWriter)->Unit(benchmark::kMillisecond);

} // namespace
