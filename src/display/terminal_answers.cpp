#include "display/terminal_answers.h"

namespace velq {

namespace {

constexpr unsigned char escape = 0x1b;
// Longer than any terminal's answer: something else, given to the keys.
constexpr std::size_t longestAnswer = 64;
// A terminal that has never answered, after this long, never will.
constexpr auto firstAnswerWait = std::chrono::seconds(1);
// An answer this late is taken as lost (a terminal that answers only some questions); after a
// few such, the terminal is taken for one that does not answer.
constexpr auto lostAnswerWait = std::chrono::seconds(3);
constexpr int lostAnswersToGiveUp = 3;

} // namespace

void AnswerFilter::take(unsigned char byte, std::string& keys, int& answers)
{
    for (;;) {
        if (held_.empty()) {
            if (byte == escape) held_ += static_cast<char>(byte);
            else keys += static_cast<char>(byte);
            return;
        }
        const bool fits = (held_.size() == 1 && byte == '[') || (held_.size() == 2 && byte == '?') ||
                          (held_.size() >= 3 && ((byte >= '0' && byte <= '9') || byte == ';'));
        if (fits && held_.size() < longestAnswer) {
            held_ += static_cast<char>(byte);
            return;
        }
        if (held_.size() >= 3 && byte == 'c') {
            held_.clear();
            ++answers;
            return;
        }
        // Not an answer: what was held is keys, and this byte starts afresh.
        keys += held_;
        held_.clear();
    }
}

int AnswerFilter::feed(std::span<const unsigned char> bytes, std::string& keys)
{
    int answers = 0;
    for (const unsigned char byte : bytes) take(byte, keys, answers);
    return answers;
}

void AnswerFilter::release(std::string& keys)
{
    if (!holdingKeys()) return;
    keys += held_;
    held_.clear();
}

bool AnswerPacing::frameAllowed(Clock::time_point now, bool& ask)
{
    ask = false;
    switch (mode_) {
    case Mode::silent: return true;
    case Mode::unknown:
        // Frames go as they always did while the first question is out.
        if (outstanding_ > 0 && now - askedAt_ >= firstAnswerWait) {
            mode_ = Mode::silent;
            outstanding_ = 0;
        }
        ask = mode_ == Mode::unknown && outstanding_ == 0;
        return true;
    case Mode::answering:
        if (outstanding_ > 0 && now - askedAt_ >= lostAnswerWait) {
            outstanding_ = 0;
            if (++lostAnswers_ >= lostAnswersToGiveUp) {
                mode_ = Mode::silent;
                return true;
            }
        }
        ask = outstanding_ == 0;
        return outstanding_ == 0;
    }
    return true;
}

void AnswerPacing::asked(Clock::time_point now)
{
    ++outstanding_;
    askedAt_ = now;
}

void AnswerPacing::answered(int answers)
{
    if (answers <= 0) return;
    // An answer later than the wait still shows a terminal that answers, only slowly.
    mode_ = Mode::answering;
    lostAnswers_ = 0;
    outstanding_ = outstanding_ > answers ? outstanding_ - answers : 0;
}

} // namespace velq
