#include "io/files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velq {

namespace {

// The log that keeps the loaders' lines, if one lives.
LoadProblemLog* activeLog = nullptr;

std::string systemReason(int error)
{
    return error != 0 ? std::strerror(error) : "unknown error";
}

// A descriptor closed when dropped.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, for a writer: false, with errno set, when the close failed.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// What a path that is no regular file is, for the message that refuses it.
const char* fileKind(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

constexpr std::size_t readBlock = std::size_t{1} << 20;
constexpr std::size_t endProbe = 65536;

// The length of the valid UTF-8 sequence at the start of text, 0 when it is none (a stray
// continuation byte, an overlong form, a surrogate, past U+10FFFF or cut off); the code point
// in codePoint.
std::size_t utf8Sequence(std::string_view text, char32_t& codePoint)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0u) != 0x80u) return 0;
        codePoint = codePoint << 6 | (c & 0x3Fu);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

// Characters a terminal would act on or that rearrange what a line shows: the C1 controls,
// the line and paragraph separators and the bidirectional overrides and isolates.
constexpr bool actsOnTerminal(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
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

void closeKeepingFirstProblem(File& file, std::string_view what, std::string& firstProblem)
{
    if (std::string reason; !file.close(reason) && firstProblem.empty())
        firstProblem = "cannot finish writing " + std::string(what) + ": " + reason;
}

bool handOverProblem(const std::string& firstProblem, std::string& problem)
{
    if (firstProblem.empty()) return true;
    problem = firstProblem;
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

bool writeWholeFile(const char* path, std::span<const std::uint8_t> bytes, std::string& problem)
{
    Descriptor fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        problem = systemReason(errno);
        return false;
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            problem = systemReason(written < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    if (!fd.close()) {
        problem = systemReason(errno);
        return false;
    }
    return true;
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

bool readDataFile(const char* path, std::size_t maxBytes, StopTest stop, std::vector<char>& bytes,
                  std::string& problem, ReadFailure& failure)
{
    bytes = {};
    failure = ReadFailure::other;
    // The kind first, without opening: opening a named pipe waits for a writer, and opening a
    // device may do something.
    struct stat status {};
    if (::stat(path, &status) != 0) {
        const int error = errno;
        failure = error == ENOENT || error == ENOTDIR ? ReadFailure::missing : ReadFailure::cannotOpen;
        problem = systemReason(error);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        problem = S_ISDIR(status.st_mode) ? systemReason(EISDIR)
                                          : std::string(fileKind(status.st_mode)) + ", not a regular file";
        return false;
    }
    // Not blocking, in case the path was replaced by a pipe since: the kind is asked again of
    // what was opened.
    const Descriptor file(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        const int error = errno;
        failure = error == ENOENT ? ReadFailure::missing : ReadFailure::cannotOpen;
        problem = systemReason(error);
        return false;
    }
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = S_ISDIR(status.st_mode) ? systemReason(EISDIR)
                                          : std::string(fileKind(status.st_mode)) + ", not a regular file";
        return false;
    }
    const auto tooLarge = [&](std::uint64_t size) {
        problem = "too large: " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) +
                  " read of this kind of file";
        return false;
    };
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes) return tooLarge(static_cast<std::uint64_t>(status.st_size));
    try {
        std::vector<char> read;
        // Room for the probe past the end too, so that it moves nothing.
        read.reserve(static_cast<std::size_t>(status.st_size) + endProbe);
        const auto expected = static_cast<std::size_t>(status.st_size);
        for (;;) {
            const std::size_t at = read.size();
            // Between blocks once a block has gone: a small file is read without a look.
            if (at >= readBlock && stop && stop()) {
                failure = ReadFailure::stopped;
                problem = "reading stopped";
                return false;
            }
            // The size the file said it had, then small reads up to one byte past the limit:
            // they find the end, or tell a file that grew while being read.
            const std::size_t want =
                at < expected ? std::min(readBlock, expected - at) : std::min(endProbe, maxBytes + 1 - at);
            read.resize(at + want);
            const ssize_t got = ::read(file.get(), read.data() + at, want);
            if (got < 0) {
                const int error = errno;
                read.resize(at);
                if (error == EINTR || error == EAGAIN) continue; // a signal: the stop test decides
                problem = systemReason(error);
                return false;
            }
            read.resize(at + static_cast<std::size_t>(got));
            if (read.size() > maxBytes) return tooLarge(read.size());
            if (got == 0) break;
        }
        bytes = std::move(read);
    } catch (const std::bad_alloc&) {
        problem = "out of memory";
        return false;
    }
    failure = ReadFailure::none;
    return true;
}

std::string harmless(std::string_view text, std::size_t maxBytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(std::min(text.size(), maxBytes) + 8);
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t codePoint = c;
        std::size_t length = c >= 0x20 && c < 0x7F ? 1 : c >= 0x80 ? utf8Sequence(text.substr(i), codePoint) : 0;
        const bool keep = length > 0 && !actsOnTerminal(codePoint);
        if (!keep) length = c >= 0x80 && length > 0 ? length : 1;
        const std::size_t shown = keep ? length : 4 * length;
        if (out.size() + shown > maxBytes) {
            out += "...";
            break;
        }
        if (keep) {
            out.append(text.substr(i, length));
        } else {
            for (std::size_t k = 0; k < length; ++k) {
                const auto byte = static_cast<unsigned char>(text[i + k]);
                out += "\\x";
                out += hex[byte >> 4];
                out += hex[byte & 0x0F];
            }
        }
        i += length;
    }
    return out;
}

std::string withPath(std::string_view wording, std::string_view path)
{
    std::string text(wording);
    if (const std::size_t mark = text.find(pathMark); mark != std::string::npos)
        text.replace(mark, pathMark.size(), path);
    return text;
}

std::string lastLoadProblem()
{
    if (!activeLog || activeLog->lines_.empty()) return {};
    const std::string& line = activeLog->lines_.back();
    return line.substr(0, line.size() - 1);
}

void reportLoadProblem(std::string_view path, std::string_view message)
{
    std::string text;
    text.reserve(path.size() + message.size() + 2);
    if (!path.empty()) {
        text.append(path);
        text.append(": ");
    }
    text.append(message);
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    // Already harmless parts stay as they are: the escapes are printable text.
    std::string line = harmless(text, std::string::npos - 8);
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
