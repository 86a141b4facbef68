#include "io/files.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <new>

namespace velq {

namespace {

// The log that keeps the loaders' lines, if one lives.
LoadProblemLog* activeLog = nullptr;

std::string systemReason(int error)
{
    return error != 0 ? std::strerror(error) : "unknown error";
}

} // namespace

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        reset();
        stream_ = other.stream_;
        other.stream_ = nullptr;
    }
    return *this;
}

bool File::open(const char* path, const char* mode, std::string& problem)
{
    reset();
    errno = 0;
    stream_ = std::fopen(path, mode);
    if (stream_) return true;
    problem = systemReason(errno);
    return false;
}

bool File::write(const void* data, std::size_t size, std::string& problem)
{
    if (!stream_) {
        problem = "not open";
        return false;
    }
    if (size == 0) return true;
    errno = 0;
    if (std::fwrite(data, 1, size, stream_) == size) return true;
    problem = systemReason(errno);
    return false;
}

bool File::close(std::string& problem)
{
    if (!stream_) return true;
    // An earlier write error stays set on the stream even when fclose itself succeeds.
    const bool failedBefore = std::ferror(stream_) != 0;
    errno = 0;
    const bool closed = std::fclose(stream_) == 0;
    const int error = errno;
    stream_ = nullptr;
    if (closed && !failedBefore) return true;
    problem = failedBefore && error == 0 ? "a write failed" : systemReason(error);
    return false;
}

void File::reset()
{
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
}

bool readWholeFile(const char* path, std::vector<char>& bytes, std::string& problem)
{
    bytes.clear();
    File file;
    return file.open(path, "rb", problem) && readToEnd(file, bytes, problem);
}

bool readToEnd(File& file, std::vector<char>& bytes, std::string& problem)
{
    bytes.clear();
    if (!file) {
        problem = "not open";
        return false;
    }
    try {
        std::array<char, 65536> block;
        errno = 0;
        for (std::size_t n; (n = std::fread(block.data(), 1, block.size(), file.get())) > 0;)
            bytes.insert(bytes.end(), block.data(), block.data() + n);
    } catch (const std::bad_alloc&) {
        bytes = {};
        problem = "out of memory";
        return false;
    }
    // A folder opens, then fails its first read: only the error flag tells that from an
    // empty file.
    if (std::ferror(file.get())) {
        const int error = errno;
        bytes = {};
        problem = systemReason(error);
        return false;
    }
    return true;
}

void reportLoadProblem(std::string_view path, std::string_view message)
{
    std::string line;
    line.reserve(path.size() + message.size() + 3);
    if (const std::size_t mark = message.find(pathMark); mark != std::string_view::npos) {
        line.append(message.substr(0, mark));
        line.append(path);
        line.append(message.substr(mark + pathMark.size()));
    } else if (!path.empty()) {
        line.append(path);
        line.append(": ");
        line.append(message);
    } else {
        line.append(message);
    }
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    // One write, so that a line is never split by another writer.
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (activeLog) activeLog->lines_.push_back(std::move(line));
}

LoadProblemLog::LoadProblemLog() : previous_(activeLog)
{
    activeLog = this;
}

LoadProblemLog::~LoadProblemLog()
{
    activeLog = previous_;
}

} // namespace velq
