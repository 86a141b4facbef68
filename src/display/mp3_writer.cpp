#include "display/mp3_writer.h"

#include <algorithm>
#include <climits>

#include <lame/lame.h>

namespace velq {

namespace {

constexpr std::size_t blockFrames = 8192;
// LAME's own bound for what one call may give back: 1.25 times the samples, and 7200 bytes.
constexpr std::size_t outputBytes = blockFrames * 5 / 4 + 7200;

} // namespace

void Mp3Writer::CloseEncoder::operator()(lame_global_struct* encoder) const { lame_close(encoder); }

std::unique_ptr<Mp3Writer> Mp3Writer::open(const std::string& path, int rate, std::string& problem)
{
    auto writer = std::make_unique<Mp3Writer>(Token{});
    writer->path_ = path;
    lame_global_flags* flags = lame_init();
    if (!flags) {
        problem = "cannot start the MP3 encoder for " + path;
        return nullptr;
    }
    writer->encoder_.reset(flags);
    // Constant bit rate: a player finds any time by arithmetic, so a seek lands exactly where
    // the picture expects the sound.
    lame_set_in_samplerate(flags, rate);
    lame_set_out_samplerate(flags, rate);
    lame_set_num_channels(flags, 2);
    lame_set_mode(flags, JOINT_STEREO);
    lame_set_VBR(flags, vbr_off);
    lame_set_brate(flags, mp3BitRate);
    lame_set_quality(flags, 3);
    lame_set_bWriteVbrTag(flags, 1);
    if (lame_init_params(flags) < 0) {
        problem = "the MP3 encoder does not take 16-bit stereo at " + std::to_string(rate) + " Hz";
        return nullptr;
    }
    if (std::string reason; !writer->file_.open(path.c_str(), "wb", reason)) {
        problem = "cannot write " + path + ": " + reason;
        return nullptr;
    }
    writer->samples_.resize(2 * blockFrames);
    writer->out_.resize(outputBytes);
    return writer;
}

Mp3Writer::~Mp3Writer() = default;

void Mp3Writer::put(int bytes)
{
    if (bytes < 0) {
        if (problem_.empty()) problem_ = "the MP3 encoder failed on " + path_ + " (" + std::to_string(bytes) + ")";
        return;
    }
    if (std::string reason; !file_.write(out_.data(), static_cast<std::size_t>(bytes), reason) && problem_.empty())
        problem_ = "cannot write " + path_ + ": " + reason;
}

void Mp3Writer::write(std::span<const std::int16_t> stereo)
{
    lame_global_flags* flags = encoder_.get();
    while (!stereo.empty() && problem_.empty()) {
        // LAME takes a buffer it may write to; the samples are copied into ours.
        const std::size_t count = std::min(stereo.size(), samples_.size());
        std::copy_n(stereo.begin(), count, samples_.begin());
        put(lame_encode_buffer_interleaved(flags, samples_.data(), static_cast<int>(count / 2), out_.data(),
                                           static_cast<int>(out_.size())));
        stereo = stereo.subspan(count);
    }
}

bool Mp3Writer::finish(std::string& problem)
{
    lame_global_flags* flags = encoder_.get();
    if (problem_.empty()) put(lame_encode_flush(flags, out_.data(), static_cast<int>(out_.size())));
    // The first frame was kept empty for the tag, which counts frames and samples only now.
    if (problem_.empty()) {
        const std::size_t size = lame_get_lametag_frame(flags, out_.data(), out_.size());
        if (size == 0 || size > out_.size() || std::fflush(file_.get()) != 0 ||
            std::fseek(file_.get(), 0, SEEK_SET) != 0) {
            problem_ = "cannot complete " + path_;
        } else {
            put(static_cast<int>(size));
        }
    }
    closeKeepingFirstProblem(file_, path_, problem_);
    return handOverProblem(problem_, problem);
}

} // namespace velq
