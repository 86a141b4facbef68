// File helpers every layer may use: one owner for C streams, one whole-file reader, and the
// one way a loader says which file it could not use and why. Includes nothing of ours.
//
// How a fallible function says why, across the program: it returns bool (or an empty owner,
// such as a null std::unique_ptr, for a factory) and writes the reason into a
// `std::string& problem` argument, which it leaves alone on success. The reasons of these
// helpers do not name the file: the caller knows which file it asked for and says so.
// The picture and drawing loaders are the one exception: nobody above them reads a reason,
// so they write it themselves with reportLoadProblem and return only whether they loaded.
// Writers called once a frame (the capture's files, its recording, the PNG worker) do not
// stop the loop with a reason per call: each keeps the first problem it meets, sticky, in
// problem(), which the loop asks between frames and the writer's finish() returns.
// Nothing of ours throws for a bad file or a bad input: the one throw left, in the sync
// command table's encoders, is a compile-time check, met only where a constant expression
// names a command that cannot exist, and then the build fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velq {

// Owns one open C stream and closes it when dropped. A writer calls close() itself, since
// only that tells whether the buffered bytes reached the file.
class File {
public:
    File() = default;
    ~File() { reset(); }
    File(File&& other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens path with fopen's mode, closing what was open before; false and the system's
    // reason when it cannot.
    bool open(const char* path, const char* mode, std::string& problem);
    // Writes all of data; false and the system's reason when not every byte went out.
    bool write(const void* data, std::size_t size, std::string& problem);
    // Closes now; false and the reason when a write or the close failed (the data is then
    // incomplete). Closing a File that holds nothing succeeds.
    bool close(std::string& problem);
    // Closes without asking how it went: for streams that were only read.
    void reset();

    std::FILE* get() const { return stream_; }
    explicit operator bool() const { return stream_ != nullptr; }

private:
    std::FILE* stream_ = nullptr;
};

// For writers that keep the first problem they meet: closes file and, when that fails while no
// problem is kept yet, keeps "cannot finish writing WHAT: reason".
void closeKeepingFirstProblem(File& file, std::string_view what, std::string& firstProblem);
// The end of such a writer's finish(): true when no problem was kept, else false with it in problem.
bool handOverProblem(const std::string& firstProblem, std::string& problem);

// Reads the whole file into bytes (replacing what they held). False, with bytes empty and
// the reason in problem, when the file cannot be opened or a read fails (a folder, a device
// error) or its size does not fit in memory.
bool readWholeFile(const char* path, std::vector<char>& bytes, std::string& problem);
// The same reading for a stream already open, from where it stands to its end: for a caller
// that tells a file it cannot open from one it cannot read.
bool readToEnd(File& file, std::vector<char>& bytes, std::string& problem);
// Creates or truncates the file and writes all of bytes in one go on a bare descriptor, for a
// file already whole in memory: no stream buffer to allocate. False, with the reason in
// problem, when not every byte reached the file.
bool writeWholeFile(const char* path, std::span<const std::uint8_t> bytes, std::string& problem);

// Asked between the blocks of a long read, and by start-up between its steps: true ends the
// work at once. The program passes its keyboard's test for Esc, Ctrl-C and termination signals.
using StopTest = bool (*)();

// Why readDataFile gave nothing, for a caller whose wording depends on it.
// missing: not there (no such file, or a folder on the way that is none); cannotOpen: there,
// but opening it failed (no permission); other: no data file, too large, or a read failed.
enum class ReadFailure : std::uint8_t { none, missing, cannotOpen, stopped, other };

// Reads a data file of the show (module, picture, drawing) whole, refusing what is no data
// file: only a regular file (a link to one counts) of at most maxBytes is read. A device, a
// named pipe, a socket or a folder is named by its kind without being read (a pipe is never
// waited on), a larger file by its size and the limit. stop, when given, is asked before
// every block (1 MiB), so a read from a slow disk ends as soon as the program is asked to.
// False, with bytes empty, the reason in problem and what kind of failure in failure.
bool readDataFile(const char* path, std::size_t maxBytes, StopTest stop, std::vector<char>& bytes,
                  std::string& problem, ReadFailure& failure);

// Text from a data file (a value, a player's warning) made harmless for a terminal or a log:
// control bytes, bytes that are not valid UTF-8 and the invisible characters that reorder a
// line are written as \xNN, and text past maxBytes is cut with "...". Printable UTF-8 is kept.
std::string harmless(std::string_view text, std::size_t maxBytes = 80);

// A message of the show's own wording keeps the file's path where this mark stands in it.
inline constexpr std::string_view pathMark = "%s";
// Places the path at the first pathMark of wording, the show's own text (never data read from
// a file, which must not be taken for a mark).
std::string withPath(std::string_view wording, std::string_view path);

// Writes one line to standard error about a file a loader could not use: "PATH: message", or
// message alone for an empty path (a message that names its file itself, or a problem with no
// file to name, such as a load into no record). Nothing in message is read as a format or a
// mark. A line break is written as a space and every other byte a terminal would act on as
// \xNN (see harmless), so the line stays one harmless line whatever it carries; callers still
// pass data through harmless, which also caps its length.
void reportLoadProblem(std::string_view path, std::string_view message);
// The last line written while the current LoadProblemLog lives (without its line break), or
// an empty text: for a key wait that must show it again after the screen was redrawn.
std::string lastLoadProblem();

// While one lives, every line reportLoadProblem writes is also kept here (with its line
// break), for a console that hides standard error while it runs (the terminal's alternate
// screen) to repeat them once it has given the screen back. A newer one takes the lines
// until it goes; not for use from several threads.
class LoadProblemLog {
public:
    LoadProblemLog();
    ~LoadProblemLog();
    LoadProblemLog(const LoadProblemLog&) = delete;
    LoadProblemLog& operator=(const LoadProblemLog&) = delete;
    const std::vector<std::string>& lines() const { return lines_; }

private:
    friend void reportLoadProblem(std::string_view path, std::string_view message);
    friend std::string lastLoadProblem();
    std::vector<std::string> lines_;
    LoadProblemLog* previous_;
};

} // namespace velq
