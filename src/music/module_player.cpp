#include "music/module_player.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include "io/files.h"

namespace velq {

namespace {

// Samples of one tick at the module's tempo: 2.5 ms x 100 / tempo, truncated as the
// decoder does (44100 x 5 / 2 = 110250).
std::int64_t tickFrames(std::int32_t tempo) { return tempo > 0 ? 110250 / tempo : 0; }

void splitLines(std::string_view text, std::vector<std::string>& lines)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (end > at) lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
}

// The player's log while it loads: what it says about the module's damage.
void keepLogLine(const char* message, void* user)
{
    if (message) splitLines(message, *static_cast<std::vector<std::string>*>(user));
}

} // namespace

std::unique_ptr<Song> Song::load(const char* path, std::string& problem, StopTest stop)
{
    if (!path) {
        problem = "no module named";
        return nullptr;
    }
    std::vector<char> bytes;
    ReadFailure failure = ReadFailure::none;
    if (!readDataFile(path, maxModuleFileBytes, stop, bytes, problem, failure)) return nullptr;
    return loadFromMemory(bytes, problem);
}

std::unique_ptr<Song> Song::loadFromMemory(std::span<const char> bytes, std::string& problem)
{
    if (bytes.empty()) {
        problem = "empty file";
        return nullptr;
    }
    // The player's log is kept, not printed, and errors are ignored: a failure must not print
    // anything.
    std::vector<std::string> said;
    openmpt_module_ext* withExtras = openmpt_module_ext_create_from_memory(
        bytes.data(), bytes.size(), keepLogLine, &said, openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
    if (!withExtras) {
        problem = "not a module the player can read";
        return nullptr;
    }
    auto song = std::make_unique<Song>(Token{});
    song->moduleWithExtras_ = withExtras; // owned from here: the destructor releases it
    openmpt_module* module = openmpt_module_ext_get_module(withExtras);
    song->module_ = module;
    try {
        // Loop as a tracker does: at the end, on to the restart position, until stopped.
        openmpt_module_set_repeat_count(module, -1);
        // No dither: its noise is random per run, and a capture must be the same every time.
        openmpt_module_ctl_set_integer(module, "dither", 0);
        song->length_ = openmpt_module_get_duration_seconds(module);
        if (const char* type = openmpt_module_get_metadata(module, "type")) {
            // These set speed and tempo on a row's first tick only and delay a row by whole
            // ticks (EEx), so a row lasts speed x (1 + delay) ticks of one length.
            song->steadyRows_ = std::strcmp(type, "xm") == 0 || std::strcmp(type, "mod") == 0;
            openmpt_free_string(type);
        }
        song->indexRows();
        if (const char* warnings = openmpt_module_get_metadata(module, "warnings")) {
            splitLines(warnings, said);
            openmpt_free_string(warnings);
        }
        for (std::string& line : said)
            if (std::find(song->warnings_.begin(), song->warnings_.end(), line) == song->warnings_.end())
                song->warnings_.push_back(std::move(line));
    } catch (...) {
        problem = "cannot index the module's rows (out of memory)";
        return nullptr;
    }
    return song;
}

Song::~Song()
{
    if (moduleWithExtras_) openmpt_module_ext_destroy(moduleWithExtras_); // and module_ with it
}

// Reads every cell once, at load, so that the audio thread only looks rows up. The effect
// letters come from the decoder's own formatting, asked once per effect number.
void Song::indexRows()
{
    std::array<char, 256> letters{};
    std::array<bool, 256> known{};
    const std::int32_t patterns = openmpt_module_get_num_patterns(module_);
    const std::int32_t channels = openmpt_module_get_num_channels(module_);
    patternFirstRow_.assign(static_cast<std::size_t>(std::max(patterns, 0)), 0);
    patternRows_.assign(static_cast<std::size_t>(std::max(patterns, 0)), 0);
    for (std::int32_t p = 0; p < patterns; ++p) {
        const std::int32_t rows = std::max(openmpt_module_get_pattern_num_rows(module_, p), 0);
        patternFirstRow_[static_cast<std::size_t>(p)] = static_cast<std::uint32_t>(rows_.size());
        patternRows_[static_cast<std::size_t>(p)] = static_cast<std::uint32_t>(rows);
        for (std::int32_t r = 0; r < rows; ++r) {
            RowInfo info;
            info.firstZ = static_cast<std::uint32_t>(zParams_.size());
            for (std::int32_t c = 0; c < channels; ++c) {
                const int effect =
                    openmpt_module_get_pattern_row_channel_command(module_, p, r, c, OPENMPT_MODULE_COMMAND_EFFECT);
                if (effect == 0) continue;
                const auto e = static_cast<std::size_t>(effect & 0xFF);
                if (!known[e]) {
                    known[e] = true;
                    if (const char* text = openmpt_module_format_pattern_row_channel_command(
                            module_, p, r, c, OPENMPT_MODULE_COMMAND_EFFECT)) {
                        letters[e] = text[0];
                        openmpt_free_string(text);
                    }
                }
                const auto param = static_cast<std::uint8_t>(
                    openmpt_module_get_pattern_row_channel_command(module_, p, r, c, OPENMPT_MODULE_COMMAND_PARAMETER));
                if (letters[e] == 'Z') {
                    zParams_.push_back(param);
                    ++info.zCount;
                } else if (letters[e] == 'E' && (param >> 4) == 0xE) {
                    info.patternDelay = param & 0x0F; // the rightmost pattern delay counts
                }
            }
            rows_.push_back(info);
        }
    }
}

const Song::RowInfo* Song::rowInfo(std::int32_t pattern, std::int32_t row) const
{
    if (pattern < 0 || static_cast<std::size_t>(pattern) >= patternRows_.size()) return nullptr;
    if (row < 0 || static_cast<std::uint32_t>(row) >= patternRows_[static_cast<std::size_t>(pattern)]) return nullptr;
    return &rows_[patternFirstRow_[static_cast<std::size_t>(pattern)] + static_cast<std::uint32_t>(row)];
}

double Song::seek(double seconds)
{
    const double position = openmpt_module_set_position_seconds(module_, seconds);
    // The row the decoder now stands on has not been seen: the first slice reports it.
    frames_ = static_cast<std::int64_t>(position * musicRate + 0.5);
    ended_ = false;
    order_ = pattern_ = row_ = -1;
    rowStart_ = frames_;
    rowLength_ = 0;
    tick_ = 0;
    rowTicks_ = 0;
    return position;
}

void Song::setDraftQuality()
{
    soundDiscarded_ = true;
    openmpt_module_set_render_param(module_, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    // A muted channel still plays its notes and effects, the tempo and jumps among them; only
    // its mixing is left out.
    openmpt_module_ext_interface_interactive interactive{};
    if (openmpt_module_ext_get_interface(moduleWithExtras_, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &interactive,
                                         sizeof interactive) == 0 ||
        !interactive.set_channel_mute_status)
        return;
    const std::int32_t channels = openmpt_module_get_num_channels(module_);
    for (std::int32_t channel = 0; channel < channels; ++channel)
        interactive.set_channel_mute_status(moduleWithExtras_, channel, 1);
}

void Song::render(std::span<std::int16_t> stereo)
{
    const std::size_t total = stereo.size() / 2;
    std::size_t done = 0;
    while (done < total) {
        // Up to the next millisecond boundary: never more than one tick (a tick is at least
        // 432 frames), so no row can start and end unseen inside a slice.
        std::int64_t boundary = musicFrameAt(musicMsAt(frames_) + 1);
        // The decoder's output depends on how its reads are cut, so sound that is heard or
        // recorded is always cut so. Sound thrown away is read in one piece up to the
        // millisecond before the playing row can end at the earliest: its speed's ticks (a
        // pattern delay only adds to them) less a tick, and a frame a tick for rounding. The
        // row after it is still read a millisecond at a time, so found in the same millisecond.
        if (soundDiscarded_ && steadyRows_ && tick_ > 0 && rowTicks_ > 1) {
            const std::int64_t earliestEnd = rowStart_ + (rowTicks_ - 1) * (tick_ - 1);
            boundary = std::max(boundary, musicFrameAt(musicMsAt(earliestEnd)));
        }
        const std::size_t count = std::min(total - done, static_cast<std::size_t>(boundary - frames_));
        std::int16_t* out = stereo.data() + 2 * done;
        std::size_t got = 0;
        if (!ended_)
            got = soundDiscarded_ ? openmpt_module_read_mono(module_, musicRate, count, out)
                                  : openmpt_module_read_interleaved_stereo(module_, musicRate, count, out);
        if (got < count) {
            // The decoder ran out (it loops, so only on a broken module): silence from here.
            ended_ = true;
            std::fill(out + 2 * got, out + 2 * count, std::int16_t{0});
        }
        const std::int64_t sliceStart = frames_;
        frames_ += static_cast<std::int64_t>(count);
        done += count;
        if (!ended_) checkRowStart(sliceStart);
    }
}

// The decoder starts a tick when it needs that tick's first frame, so a row whose position
// appears after a slice started inside that slice, in the slice's millisecond.
void Song::checkRowStart(std::int64_t sliceStart)
{
    const std::int32_t order = openmpt_module_get_current_order(module_);
    const std::int32_t pattern = openmpt_module_get_current_pattern(module_);
    const std::int32_t row = openmpt_module_get_current_row(module_);
    const bool firstSeen = order_ < 0; // since the load or a seek
    std::int64_t start = sliceStart;
    if (order == order_ && pattern == pattern_ && row == row_) {
        // Same position: a row played again in place (a one-row pattern jumping to itself)
        // shows only through its length. Half a tick of grace keeps an ordinary next row,
        // seen by its new position, from ever counting twice.
        if (rowLength_ <= 0 || frames_ - rowStart_ < rowLength_ + tick_ / 2) return;
        start = rowStart_ + rowLength_;
    }
    order_ = order;
    pattern_ = pattern;
    row_ = row;
    rowStart_ = start;
    const RowInfo* info = rowInfo(pattern, row);
    const std::int64_t speed = openmpt_module_get_current_speed(module_);
    tick_ = tickFrames(openmpt_module_get_current_tempo(module_));
    // The row a seek landed in started where the seek put it, not necessarily on a tick: its
    // length is no promise of where the next row starts, so that one is read a slice at a time.
    rowTicks_ = firstSeen ? 0 : speed;
    rowLength_ = speed * (1 + (info ? info->patternDelay : 0)) * tick_;
    if (!info || !callback_) return;
    const SongPosition position{static_cast<std::int32_t>(musicMsAt(start)), order, pattern, row, start};
    for (std::uint32_t i = 0; i < info->zCount; ++i) callback_(context_, position, zParams_[info->firstZ + i]);
}

} // namespace velq
