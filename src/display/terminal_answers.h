// The terminal's answers to the program's questions, kept apart from the keys. After a frame the
// terminal console asks for the terminal's Device Attributes (ESC [ c); every terminal answers
// ESC [ ? params c once it has drawn what came before, which tells how far behind it is. The
// answers arrive among the keys typed and must never be read as keys.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>

namespace velq {

// Splits the bytes the terminal sends into key bytes and answers. ESC [ ? digits and ; then c is
// an answer (no key sends ESC [ ?); a lone ESC or ESC [ at the end of what was read may start
// one, so they are held until the next byte, or until the caller gives up waiting for one.
class AnswerFilter {
public:
    // Appends the key bytes among bytes to keys; returns how many answers were completed.
    int feed(std::span<const unsigned char> bytes, std::string& keys);
    // Whether an ESC or ESC [ is held back; release() gives it to the keys (an Esc key typed
    // alone, or the start of a key's sequence that came late).
    bool holdingKeys() const { return !held_.empty() && held_.size() < 3; }
    void release(std::string& keys);

private:
    void take(unsigned char byte, std::string& keys, int& answers);
    std::string held_;
};

// How many frames may go out before the terminal has shown them: one question rides with each
// frame, and while it is unanswered the next frames are skipped, so a far terminal behind a
// slow, deeply buffered link is never more than a frame and a round trip behind. A terminal
// that has not answered within a second of the first question is taken for one that never
// answers: it gets every frame, as it would without the questions, and no more of them.
class AnswerPacing {
public:
    using Clock = std::chrono::steady_clock;
    // Whether a frame may be sent now; with `ask`, whether it should carry a question.
    bool frameAllowed(Clock::time_point now, bool& ask);
    void asked(Clock::time_point now);
    void answered(int answers);
    bool answering() const { return mode_ == Mode::answering; }

private:
    enum class Mode { unknown, answering, silent };
    Mode mode_ = Mode::unknown;
    int outstanding_ = 0;
    Clock::time_point askedAt_{};
    int lostAnswers_ = 0;
};

} // namespace velq
