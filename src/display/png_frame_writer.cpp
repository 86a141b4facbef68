#include "display/png_frame_writer.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "display/glyph_renderer.h"

namespace velq {

PngFrameWriter::PngFrameWriter(std::string dir) : dir_(std::move(dir)), worker_([this] { work(); }) {}

PngFrameWriter::~PngFrameWriter()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_one();
    worker_.join();
}

void PngFrameWriter::push(std::int64_t index, const CellBuffer& cells)
{
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return count_ < capacity; });
    if (!problem_.empty()) return;
    Frame& frame = frames_[(first_ + count_) % capacity];
    frame.index = index;
    frame.cells = cells;
    ++count_;
    lock.unlock();
    queued_.notify_one();
}

void PngFrameWriter::drain()
{
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return count_ == 0; });
}

std::string PngFrameWriter::problem() const
{
    const std::lock_guard lock(mutex_);
    return problem_;
}

void PngFrameWriter::work()
{
    CellsPngEncoder encoder;
    // The folder's part of the path is made once; each frame's name replaces what follows it,
    // within the room reserved here.
    std::string path = (std::filesystem::path(dir_) / "").string();
    const std::size_t folderLength = path.size();
    path.reserve(folderLength + 32);
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return count_ > 0 || stopping_; });
        if (count_ == 0) return; // stopping, with nothing left to write
        // The oldest frame stays in its slot, untouched by push, until it is written.
        const Frame& frame = frames_[first_];
        const bool failed = !problem_.empty();
        lock.unlock();
        std::string reason;
        if (!failed) {
            std::array<char, 32> name{};
            const int length = std::snprintf(name.data(), name.size(), "frame_%06" PRId64 ".png", frame.index);
            path.resize(folderLength);
            path.append(name.data(), static_cast<std::size_t>(length));
            encoder.write(path, frame.cells, reason);
        }
        lock.lock();
        if (problem_.empty()) problem_ = reason;
        first_ = (first_ + 1) % capacity;
        --count_;
        written_.notify_all();
    }
}

} // namespace velq
