// The text-terminal stand-in for the console: ANSI/VT escape sequences on standard output,
// raw keyboard input from standard input.
//
// A slow terminal never builds a queue here: a frame goes out without blocking, and while the
// terminal has not taken all of it, later frames are skipped, so the next one written is
// diffed against what the terminal really received; a frame is never cut or interleaved. A
// write or read that fails for good (the terminal hung up) ends the show as SIGHUP would and
// nothing more is written. After each frame the terminal is asked for its Device Attributes;
// while the answer is out, frames are skipped too, so a terminal far away behind deep buffers
// (ssh, a relay) stays within a frame and a round trip of the show; the answers never reach the
// keys, and a terminal that does not answer gets frames as before. SIGTSTP (or Ctrl-Z typed)
// gives the terminal back and pauses the music before the program stops; SIGCONT takes it
// again, and after either, or SIGWINCH, the next frame is drawn whole.
#pragma once

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "display/console.h"
#include "display/terminal_answers.h"
#include "display/terminal_encoder.h"
#include "display/terminal_keys.h"

namespace velq {

class TerminalConsole final : public Console {
public:
    // Takes over the terminal (raw input, alternate screen, hidden cursor) on standard input
    // and output, or on the descriptors a test passes. Returns nothing and says why in problem
    // when the output is not a terminal.
    static std::unique_ptr<TerminalConsole> open(std::string& problem, int inputFd = 0, int outputFd = 1);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    // Gives the terminal back as it was (after the frame in flight has gone out; its size and
    // full screen as they were before configure asked for 80x50); returns a note for the user
    // (a frame was written cut off by a terminal too small), or an empty text.
    // Safe to call more than once.
    std::string close();

    void setTitle(const char* title) override;
    void configure(int width, int height, bool fullScreen) override;
    // Writes the frame's changes without blocking; skips the frame while the terminal has not
    // taken the previous one. False once the terminal is gone.
    bool present(const CellBuffer& cells, ConstCanvasView pixels) override;
    bool keyWaiting() override;
    // Waits for a key, writing the rest of a frame as the terminal takes it; true at once when
    // the terminal is gone (readKey then returns Esc).
    bool waitForKey(int timeoutMs) override;
    // Sleeps without watching the input (keys and answers are read when the frame is due),
    // unless output is still waiting for the terminal.
    bool waitForFrameDue(int timeoutMs) override;
    int readKey() override;
    bool hasKeyboard() const override { return rawInput_; }
    bool screenCleared() override { return std::exchange(screenCleared_, false); }

    // True once a write or read on the terminal failed for good.
    bool lost() const { return lost_; }
    // Called with true before the program stops on SIGTSTP or Ctrl-Z and with false once it
    // goes on: the music holds still with the picture.
    using PauseHook = void (*)(bool paused);
    void setPauseHook(PauseHook hook) { pauseHook_ = hook; }
    // Whether the terminal answers the questions that pace the frames (known after its first
    // answer, or a second without one).
    bool answersQuestions() const { return pacing_.answering(); }

    struct Token {
        explicit Token() = default;
    };
    explicit TerminalConsole(Token) {}

private:
    void send(std::string_view bytes);
    bool flush();
    bool drain(int timeoutMs);
    void readInput();
    void loseTerminal();
    void serviceSignals();
    void takeTerminal();
    void giveTerminal();
    void stop();
    void redrawWhole();
    bool peekByte(unsigned char& byte, int timeoutMs);
    bool keysBuffered() const { return keyStart_ < keys_.size(); }
    void noteCut(int columns, int rows);

    TerminalEncoder encoder_;
    std::string frame_;
    // Bytes the terminal has not taken yet, the first `pendingSent_` of them written.
    std::string pending_;
    std::size_t pendingSent_ = 0;
    // The last frame given to the encoder and the terminal size it was encoded for.
    CellBuffer sentCells_{};
    bool haveSent_ = false;
    int sentColumns_ = 0;
    int sentRows_ = 0;
    std::string title_;
    int inputFd_ = 0;
    int outputFd_ = 1;
    int ownedOutputFd_ = -1; // the terminal opened again for writes that do not block
    struct sigaction previousStop_ {}, previousContinue_ {}, previousResize_ {};
    // Key bytes read and not yet taken, from keyStart_ on; the terminal's answers are filtered
    // out before they get here.
    std::string keys_;
    std::size_t keyStart_ = 0;
    KeyParser parser_;
    AnswerFilter answers_;
    // When the ESC now held back came: it is a key once nothing has followed it for a while.
    std::chrono::steady_clock::time_point heldSince_{};
    AnswerPacing pacing_;
    PauseHook pauseHook_ = nullptr;
    bool rawInput_ = false;
    bool stopCaught_ = false;
    bool titleGivenBack_ = false;
    bool open_ = false;
    bool lost_ = false;
    bool resized_ = false;
    bool screenCleared_ = false;
    bool fullScreenAsked_ = false;
    int startColumns_ = 0;
    int startRows_ = 0;
    // The smallest size a frame was cut to (80x50 while none was), for the note at the end.
    int smallestColumns_ = consoleColumns;
    int smallestRows_ = consoleRows;
    // A frame cut while the terminal may still be growing to the size asked for: it counts
    // only if no frame is written whole at full size after it.
    std::chrono::steady_clock::time_point resizeAskedAt_{};
    bool settlingCut_ = false;
    int settlingColumns_ = 0;
    int settlingRows_ = 0;
};

// One line for the user when the terminal on outputFd is smaller than the 80x50 picture
// (said before the show starts); empty otherwise or when it is no terminal.
std::string terminalTooSmallNote(int outputFd = 1);

} // namespace velq
