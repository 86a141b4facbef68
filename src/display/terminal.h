// The text-terminal stand-in for the console: ANSI/VT escape sequences on standard output,
// raw keyboard input from standard input.
#pragma once

#include <memory>
#include <string>

#include "display/console.h"
#include "display/terminal_encoder.h"

namespace velq {

class TerminalConsole final : public Console {
public:
    // Takes over the terminal (raw input, alternate screen, hidden cursor). Returns nothing and
    // says why in problem when standard output is not a terminal.
    static std::unique_ptr<TerminalConsole> open(std::string& problem);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    // Gives the terminal back as it was; returns a note for the user (such as a terminal too
    // small for the picture), or an empty text. Safe to call more than once.
    std::string close();

    void setTitle(const char* title) override;
    void configure(int width, int height, bool fullScreen) override;
    bool present(const CellBuffer& cells, ConstCanvasView pixels) override;
    bool keyWaiting() override;
    int readKey() override;
    bool hasKeyboard() const override { return rawInput_; }

    struct Token {
        explicit Token() = default;
    };
    explicit TerminalConsole(Token) {}

private:
    bool nextByte(unsigned char& byte, int timeoutMs);
    void fillInput(int timeoutMs);

    TerminalEncoder encoder_;
    std::string frame_;
    unsigned char input_[64]{};
    int inputStart_ = 0;
    int inputEnd_ = 0;
    bool rawInput_ = false;
    bool open_ = false;
    bool resized_ = false;
    bool fullScreenAsked_ = false;
    int startColumns_ = 0;
    int startRows_ = 0;
    int smallestColumns_ = 0;
    int smallestRows_ = 0;
};

} // namespace velq
