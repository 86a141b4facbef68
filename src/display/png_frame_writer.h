// Capture's PNG frames, encoded and written on a worker thread while the next frame renders.
// A file depends only on its frame's cells, so the files are the same whatever the timing.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "display/cell_converter.h"

namespace velq {

class PngFrameWriter {
public:
    // Starts the worker, which writes frame_NNNNNN.png files into dir.
    explicit PngFrameWriter(std::string dir);
    // Writes what is queued, then stops the worker.
    ~PngFrameWriter();
    PngFrameWriter(const PngFrameWriter&) = delete;
    PngFrameWriter& operator=(const PngFrameWriter&) = delete;

    // Queues the cells as frame number index; waits while the queue is full, so the renderer
    // stays at most a few frames ahead. After a problem, frames are no longer written.
    void push(std::int64_t index, const CellBuffer& cells);
    // Waits until every queued frame is on the disc.
    void drain();
    // The first problem met so far, or an empty text.
    std::string problem() const;

private:
    void work();

    struct Frame {
        std::int64_t index = 0;
        CellBuffer cells{};
    };
    static constexpr std::size_t capacity = 4;

    const std::string dir_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;  // the worker waits for a frame, or for the end
    std::condition_variable written_; // push waits for room, drain for an empty queue
    std::array<Frame, capacity> frames_{};
    std::size_t first_ = 0; // the oldest queued frame
    std::size_t count_ = 0; // frames queued, including the one being written
    bool stopping_ = false;
    std::string problem_;
    std::thread worker_; // last: started once everything above is in place
};

} // namespace velq
