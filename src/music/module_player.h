// The module player: libopenmpt decodes the module; we track where each row starts and turn
// the row's Zxx cells into sync callbacks. Rendering is driven by whoever owns the output (the
// sound device's callback, a clock-paced thread, or a capture run), so the row and sync logic
// is the same everywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "io/files.h"

struct openmpt_module;
struct openmpt_module_ext;

namespace velq {

constexpr int musicRate = 44100; // frames per second, 16-bit stereo

// The first frame of song millisecond ms: ceil(ms * 44100 / 1000).
constexpr std::int64_t musicFrameAt(std::int64_t ms) { return (ms * 441 + 9) / 10; }
// The song millisecond that frame lies in: floor(frame * 1000 / 44100).
constexpr std::int64_t musicMsAt(std::int64_t frame) { return frame * 10 / 441; }

// Where the song stood when a row started: what the sync callback reports with each Zxx.
struct SongPosition {
    std::int32_t timeMs = 0; // song time since playback began, loops included
    std::int32_t order = 0;
    std::int32_t pattern = 0;
    std::int32_t row = 0;
    std::int64_t frame = 0; // the row's first sample frame, the same count as timeMs
};

// context is what was handed to setSyncCallback with the callback.
using SyncCallback = void (*)(void* context, const SongPosition& position, std::uint8_t parameter);

// The largest module file read, far above any tracker module with its samples.
constexpr std::size_t maxModuleFileBytes = std::size_t{128} << 20;

class Song {
public:
    // Loads a module file; nothing, with the reason in problem, on any failure (missing,
    // unreadable, no regular file, larger than maxModuleFileBytes, or not a module). stop is
    // asked between the blocks of the read and ends it. Prints nothing.
    static std::unique_ptr<Song> load(const char* path, std::string& problem, StopTest stop = nullptr);
    // The same from the file's bytes.
    static std::unique_ptr<Song> loadFromMemory(std::span<const char> bytes, std::string& problem);
    ~Song();
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    // From now on every Zxx of a row that starts is handed to callback, left to right.
    void setSyncCallback(SyncCallback callback, void* context = nullptr)
    {
        callback_ = callback;
        context_ = context;
    }
    // Moves playback to the start of the first row at or after seconds and returns where that
    // is, in seconds; song time counts on from there and that row's Zxx are the next handed out.
    double seek(double seconds);
    // For runs that only want the rows' timing, not the sound: the cheapest interpolation,
    // every channel muted and one channel mixed, so that little but the rows' own playing is
    // left to do. What render writes from then on is no sound to keep.
    void setDraftQuality();
    // Renders the next stereo.size() / 2 frames (interleaved left, right) in slices that never
    // cross a millisecond boundary where a row may start, so a row's start is known to the
    // millisecond. Allocates, locks and prints nothing: it runs on the audio thread.
    void render(std::span<std::int16_t> stereo);
    std::int64_t framesRendered() const { return frames_; }
    // Length of the song once through, in seconds.
    double lengthSeconds() const { return length_; }
    // Whether any pattern holds a Zxx effect: without one no sync command will come.
    bool hasSyncCommands() const { return !zParams_.empty(); }
    // What the player said while loading (damage it passed over, sample data missing), one
    // entry a warning, as the player wrote it: data, to be made harmless before it is shown.
    const std::vector<std::string>& warnings() const { return warnings_; }

    struct Token {
        explicit Token() = default;
    };
    explicit Song(Token) {}

private:
    // The cells of one row that matter here: its Zxx parameters and its pattern delay.
    struct RowInfo {
        std::uint32_t firstZ = 0;
        std::uint16_t zCount = 0;
        std::uint8_t patternDelay = 0;
    };

    void indexRows();
    const RowInfo* rowInfo(std::int32_t pattern, std::int32_t row) const;
    void checkRowStart(std::int64_t sliceStart);

    openmpt_module_ext* moduleWithExtras_ = nullptr; // owns module_; gives the channels' mute switches
    openmpt_module* module_ = nullptr;
    SyncCallback callback_ = nullptr;
    void* context_ = nullptr;
    double length_ = 0;
    std::vector<std::uint32_t> patternFirstRow_; // index into rows_ of each pattern's row 0
    std::vector<std::uint32_t> patternRows_;
    std::vector<RowInfo> rows_;
    std::vector<std::uint8_t> zParams_;
    std::vector<std::string> warnings_;

    bool steadyRows_ = false;     // every row lasts its speed's ticks (see load)
    bool soundDiscarded_ = false; // set by setDraftQuality: only the rows' timing is wanted
    std::int64_t frames_ = 0;
    bool ended_ = false;
    std::int32_t order_ = -1, pattern_ = -1, row_ = -1; // the row playing, none before the first
    std::int64_t rowStart_ = 0;
    std::int64_t rowLength_ = 0; // frames the row should last, for rows that repeat in place
    std::int64_t tick_ = 0;      // frames of one tick at the row's tempo
    std::int64_t rowTicks_ = 0;  // the row's speed: its ticks without a pattern delay
};

} // namespace velq
