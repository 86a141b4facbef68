// The capture's music as an MP3 file for its web page: LAME, constant bit rate, and LAME's
// tag in the first frame, which tells a decoder the encoder's delay and the padding at the end
// so that the decoded sound starts and ends where the capture's does.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "io/files.h"

struct lame_global_struct; // LAME's encoder, opaque

namespace velq {

constexpr int mp3BitRate = 160; // kbit/s: clean for the module's synthetic sounds, 1.2 MB a minute

class Mp3Writer {
public:
    // Creates path for 16-bit stereo at rate; nothing, with the reason in problem, when it
    // cannot be written or the encoder does not start.
    static std::unique_ptr<Mp3Writer> open(const std::string& path, int rate, std::string& problem);
    ~Mp3Writer();
    Mp3Writer(const Mp3Writer&) = delete;
    Mp3Writer& operator=(const Mp3Writer&) = delete;

    // Encodes stereo frames (left, right interleaved).
    void write(std::span<const std::int16_t> stereo);
    // Flushes the encoder, puts the tag in front and closes the file. False, with the first
    // problem met in problem, when the file did not reach the disc whole.
    bool finish(std::string& problem);
    const std::string& problem() const { return problem_; }

    struct Token {
        explicit Token() = default;
    };
    explicit Mp3Writer(Token) {}

private:
    struct CloseEncoder {
        void operator()(lame_global_struct* encoder) const;
    };
    void put(int bytes);

    std::string path_;
    File file_;
    std::unique_ptr<lame_global_struct, CloseEncoder> encoder_;
    std::vector<short> samples_;
    std::vector<unsigned char> out_;
    std::string problem_;
};

} // namespace velq
