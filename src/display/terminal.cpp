#include "display/terminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "display/termination.h"

namespace velq {

namespace {

constexpr char pushTitle[] = "\x1b[22;0t"; // keep the window title to give it back later
constexpr char popTitle[] = "\x1b[23;0t";
constexpr char enterScreen[] = "\x1b[?1049h" // alternate screen
                               "\x1b[?25l"   // hide the cursor
                               "\x1b[?7l"    // no automatic wrap at the right margin
                               "\x1b[0m\x1b[2J";
constexpr char leaveScreen[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// Esc followed by nothing within this time is the Esc key, not the start of a sequence.
constexpr int escapeTimeoutMs = 25;
// How long a terminal asked for 80x50 may take to grow: a frame cut in this time and then
// drawn whole at full size was only a moment on the way, not a picture cut off.
constexpr auto resizeSettleTime = std::chrono::seconds(1);
// How long giving the terminal back waits for a slow terminal to take the frame in flight
// and the restoring sequence; a terminal that takes nothing for this long is not reading.
constexpr int giveBackTimeoutMs = 3000;

// The settings to restore on leaving or if the program dies of a signal; written before raw
// mode is set.
struct termios savedSettings;
volatile std::sig_atomic_t restoreOnCrash = 0;
volatile std::sig_atomic_t crashInputFd = 0;
volatile std::sig_atomic_t crashOutputFd = 1;
// Job control and size changes, noted by the handlers and acted on by the console's calls.
volatile std::sig_atomic_t stopAsked = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t resizedBySignal = 0;

extern "C" void onFatalSignal(int signal)
{
    if (restoreOnCrash) {
        // Only async-signal-safe calls here.
        [[maybe_unused]] ssize_t ignored = ::write(crashOutputFd, leaveScreen, sizeof leaveScreen - 1);
        ::tcsetattr(crashInputFd, TCSANOW, &savedSettings);
    }
    ::raise(signal); // the handler was reset on entry, so this ends the process as before
}

extern "C" void onJobSignal(int signal)
{
    if (signal == SIGTSTP) stopAsked = 1;
    else if (signal == SIGCONT) continued = 1;
    else if (signal == SIGWINCH) resizedBySignal = 1;
}

void catchFatalSignals()
{
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT})
        ::sigaction(signal, &action, nullptr);
}

// No SA_RESTART: the signal cuts a wait short, so it is acted on at once.
void catchJobSignal(int signal, struct sigaction* previous)
{
    struct sigaction action {};
    action.sa_handler = onJobSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, previous);
}

bool terminalSize(int fd, int& columns, int& rows)
{
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

struct termios rawSettings(const struct termios& settings)
{
    struct termios raw = settings;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | BRKINT | INPCK | ISTRIP);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// The terminal opened anew, with a file description of its own that does not block; the one
// shared with the shell keeps its flags. -1 when it cannot be opened.
int openNonBlocking(int fd)
{
    const char* name = ::ttyname(fd);
    if (!name) return -1;
    return ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

std::string sizeNote(int columns, int rows, bool ended)
{
    std::string note = ended ? "the terminal was " : "the terminal is ";
    note += std::to_string(columns) + "x" + std::to_string(rows);
    note += ended ? " cells; the show needs 80x50, so part of the picture was cut off"
                  : " cells; the show needs 80x50, so part of the picture will be cut off unless the terminal grows";
    return note;
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

} // namespace

std::string terminalTooSmallNote(int outputFd)
{
    int columns = 0, rows = 0;
    if (!::isatty(outputFd) || !terminalSize(outputFd, columns, rows)) return {};
    if (columns >= consoleColumns && rows >= consoleRows) return {};
    return sizeNote(columns, rows, false);
}

std::unique_ptr<TerminalConsole> TerminalConsole::open(std::string& problem, int inputFd, int outputFd)
{
    if (!::isatty(outputFd)) {
        problem = "standard output is not a terminal (use --capture DIR to render to files, or --window)";
        return nullptr;
    }
    auto console = std::make_unique<TerminalConsole>(Token{});
    TerminalConsole& c = *console;
    c.inputFd_ = inputFd;
    c.ownedOutputFd_ = openNonBlocking(outputFd);
    c.outputFd_ = c.ownedOutputFd_ >= 0 ? c.ownedOutputFd_ : outputFd;
    if (!terminalSize(outputFd, c.startColumns_, c.startRows_)) {
        c.startColumns_ = consoleColumns;
        c.startRows_ = consoleRows;
    }
    if (::isatty(inputFd) && ::tcgetattr(inputFd, &savedSettings) == 0) {
        crashInputFd = inputFd;
        crashOutputFd = outputFd;
        restoreOnCrash = 1;
        catchFatalSignals();
        const struct termios raw = rawSettings(savedSettings);
        c.rawInput_ = ::tcsetattr(inputFd, TCSANOW, &raw) == 0;
    }
    stopAsked = 0;
    continued = 0;
    resizedBySignal = 0;
    // A shell without job control starts the program with SIGTSTP ignored; it stays so.
    struct sigaction stopAction {};
    ::sigaction(SIGTSTP, nullptr, &stopAction);
    c.stopCaught_ = stopAction.sa_handler != SIG_IGN;
    if (c.stopCaught_) catchJobSignal(SIGTSTP, &c.previousStop_);
    catchJobSignal(SIGCONT, &c.previousContinue_);
    catchJobSignal(SIGWINCH, &c.previousResize_);
    c.open_ = true;
    c.pending_.reserve(64 * 1024);
    c.frame_.reserve(64 * 1024);
    c.send(pushTitle);
    c.send(enterScreen);
    return console;
}

TerminalConsole::~TerminalConsole()
{
    close();
}

std::string TerminalConsole::close()
{
    if (!open_) return {};
    open_ = false;
    if (!lost_) {
        std::string restore;
        if (fullScreenAsked_) restore += "\x1b[10;0t";
        if (resized_) {
            restore += "\x1b[8;";
            appendNumber(restore, startRows_);
            restore += ';';
            appendNumber(restore, startColumns_);
            restore += 't';
        }
        restore += leaveScreen;
        restore += popTitle;
        // The frame in flight goes out whole first: its closing bracket is part of it.
        send(restore);
        drain(giveBackTimeoutMs);
    }
    if (rawInput_) ::tcsetattr(inputFd_, TCSADRAIN, &savedSettings);
    restoreOnCrash = 0;
    if (stopCaught_) ::sigaction(SIGTSTP, &previousStop_, nullptr);
    ::sigaction(SIGCONT, &previousContinue_, nullptr);
    ::sigaction(SIGWINCH, &previousResize_, nullptr);
    if (ownedOutputFd_ >= 0) ::close(ownedOutputFd_);
    ownedOutputFd_ = -1;
    if (settlingCut_) noteCut(settlingColumns_, settlingRows_); // the terminal never grew
    if (smallestColumns_ < consoleColumns || smallestRows_ < consoleRows)
        return sizeNote(smallestColumns_, smallestRows_, true);
    return {};
}

void TerminalConsole::send(std::string_view bytes)
{
    if (lost_) return;
    pending_ += bytes;
    flush();
}

// Writes what the terminal takes now; true when nothing is left.
bool TerminalConsole::flush()
{
    while (pendingSent_ < pending_.size()) {
        const ssize_t n = ::write(outputFd_, pending_.data() + pendingSent_, pending_.size() - pendingSent_);
        if (n > 0) {
            pendingSent_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            return false;
        } else {
            loseTerminal(); // EIO, EPIPE, ENXIO: the terminal is gone
            return true;
        }
    }
    pending_.clear();
    pendingSent_ = 0;
    return true;
}

// Waits up to timeoutMs for the terminal to take everything pending; false when it did not.
bool TerminalConsole::drain(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!flush()) {
        const int left = millisecondsUntil(deadline);
        if (left == 0) return false;
        pollfd out{outputFd_, POLLOUT, 0};
        if (::poll(&out, 1, left) > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) loseTerminal();
    }
    return !lost_;
}

void TerminalConsole::loseTerminal()
{
    lost_ = true;
    pending_.clear();
    pendingSent_ = 0;
    requestTermination(SIGHUP);
}

void TerminalConsole::readInput()
{
    std::array<unsigned char, 256> bytes{};
    const ssize_t n = ::read(inputFd_, bytes.data(), bytes.size());
    if (n > 0) {
        keys_.erase(0, keyStart_);
        keyStart_ = 0;
        const bool wasHolding = answers_.holdingKeys();
        pacing_.answered(answers_.feed(std::span(bytes.data(), static_cast<std::size_t>(n)), keys_));
        if (answers_.holdingKeys() && !wasHolding) heldSince_ = std::chrono::steady_clock::now();
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        loseTerminal(); // end of file or EIO: nobody can type any more
    }
}

void TerminalConsole::serviceSignals()
{
    if (lost_ || !open_) return;
    if (stopAsked) {
        stopAsked = 0;
        stop();
    }
    if (continued) { // continued after a stop we did not see coming (SIGSTOP)
        continued = 0;
        takeTerminal();
    }
    if (resizedBySignal) {
        resizedBySignal = 0;
        redrawWhole();
        screenCleared_ = true;
    }
}

void TerminalConsole::redrawWhole()
{
    encoder_.reset();
    haveSent_ = false;
}

void TerminalConsole::takeTerminal()
{
    if (rawInput_) {
        const struct termios raw = rawSettings(savedSettings);
        ::tcsetattr(inputFd_, TCSANOW, &raw);
    }
    // The title was given back only if the terminal was; after SIGSTOP it is still ours.
    std::string out = titleGivenBack_ ? pushTitle : "";
    titleGivenBack_ = false;
    out += enterScreen;
    if (!title_.empty()) out += "\x1b]2;" + title_ + '\a';
    send(out);
    redrawWhole();
    screenCleared_ = true;
}

void TerminalConsole::giveTerminal()
{
    std::string out = leaveScreen;
    out += popTitle;
    titleGivenBack_ = true;
    send(out);
    drain(giveBackTimeoutMs);
    if (rawInput_) ::tcsetattr(inputFd_, TCSADRAIN, &savedSettings);
}

void TerminalConsole::stop()
{
    if (pauseHook_) pauseHook_(true);
    giveTerminal();
    if (lost_) return;
    // Stop the way SIGTSTP's default does, so the shell sees the job stopped and takes the
    // terminal; the kernel drops it for a process group that no shell controls.
    struct sigaction ours {};
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(SIGTSTP, &byDefault, &ours);
    ::raise(SIGTSTP);
    // Continued: the shell's settings now are the ones to give back at the end.
    ::sigaction(SIGTSTP, &ours, nullptr);
    if (rawInput_) ::tcgetattr(inputFd_, &savedSettings);
    continued = 0;
    takeTerminal();
    if (pauseHook_) pauseHook_(false);
}

void TerminalConsole::setTitle(const char* title)
{
    title_ = title;
    send("\x1b]2;" + title_ + '\a');
}

void TerminalConsole::configure(int width, int height, bool fullScreen)
{
    // xterm window operations; terminals that do not know them ignore them.
    std::string out = "\x1b[8;";
    appendNumber(out, height);
    out += ';';
    appendNumber(out, width);
    out += 't';
    if (fullScreen) out += "\x1b[10;1t";
    send(out);
    resized_ = true;
    fullScreenAsked_ = fullScreen;
    resizeAskedAt_ = std::chrono::steady_clock::now();
}

void TerminalConsole::noteCut(int columns, int rows)
{
    smallestColumns_ = std::min(smallestColumns_, columns);
    smallestRows_ = std::min(smallestRows_, rows);
}

bool TerminalConsole::present(const CellBuffer& cells, ConstCanvasView)
{
    serviceSignals();
    // The terminal has not taken the last frame yet: this one is skipped, and the next one is
    // diffed against what the terminal will have received.
    if (!flush() || lost_) return !lost_;
    int columns = consoleColumns, rows = consoleRows;
    terminalSize(outputFd_, columns, rows);
    if (haveSent_ && columns == sentColumns_ && rows == sentRows_ && cells == sentCells_) return true;
    // The terminal has not answered after the last frame: it has not drawn it yet.
    const auto now = std::chrono::steady_clock::now();
    bool ask = false;
    if (!pacing_.frameAllowed(now, ask)) return true;
    // Only a frame written cut counts; while the terminal may still be growing to the size
    // asked for, it counts only if no whole frame replaces it.
    if (columns >= consoleColumns && rows >= consoleRows) {
        settlingCut_ = false;
    } else if (resized_ && now - resizeAskedAt_ < resizeSettleTime) {
        settlingColumns_ = settlingCut_ ? std::min(settlingColumns_, columns) : columns;
        settlingRows_ = settlingCut_ ? std::min(settlingRows_, rows) : rows;
        settlingCut_ = true;
    } else {
        noteCut(columns, rows);
    }
    encoder_.encode(cells, columns, rows, frame_);
    sentCells_ = cells;
    sentColumns_ = columns;
    sentRows_ = rows;
    haveSent_ = true;
    if (frame_.empty()) return true;
    if (ask) {
        frame_ += "\x1b[c"; // Device Attributes: answered once the frame before it is drawn
        pacing_.asked(now);
    }
    send(frame_);
    return !lost_;
}

bool TerminalConsole::waitForKey(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        serviceSignals();
        if (keysBuffered() || lost_) return true;
        flush();
        if (lost_) return true;
        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
        if (rawInput_) fds[count++] = {inputFd_, POLLIN, 0};
        const bool writing = !pending_.empty();
        if (writing) fds[count++] = {outputFd_, POLLOUT, 0};
        const int left = millisecondsUntil(deadline);
        // An ESC held back as the possible start of an answer is a key if nothing has followed
        // it for escapeTimeoutMs, however the waits before fell; until then it stays held.
        const bool holding = answers_.holdingKeys();
        const int holdLeft = holding ? millisecondsUntil(heldSince_ + std::chrono::milliseconds(escapeTimeoutMs)) : 0;
        if (holding && holdLeft == 0) {
            answers_.release(keys_);
            continue;
        }
        const int ready = ::poll(fds.data(), count, holding ? std::min(left, holdLeft) : left);
        if (ready < 0) {
            if (errno != EINTR || terminationRequested()) return false;
            continue; // a stop, a continue or a resize: seen to at the top
        }
        if (ready == 0 && holding && left > 0) continue; // the hold ran out: released at the top
        if (ready == 0) return false;
        for (nfds_t i = 0; i < count; ++i) {
            const short events = fds[i].revents;
            if (fds[i].fd == inputFd_ && fds[i].events == POLLIN) {
                if (events & POLLIN) readInput();
                else if (events & (POLLERR | POLLHUP | POLLNVAL)) loseTerminal();
            } else if (events & (POLLERR | POLLHUP | POLLNVAL)) {
                loseTerminal();
            }
        }
        if (left == 0 && !keysBuffered() && !lost_) {
            flush();
            return lost_;
        }
    }
}

bool TerminalConsole::keyWaiting()
{
    return waitForKey(0);
}

bool TerminalConsole::waitForFrameDue(int timeoutMs)
{
    // A wake for every answer and key would double the wakes of every frame; a key waits at
    // most until the frame is due. A signal ends the sleep, and is seen to at once.
    if (timeoutMs > 0 && pending_.empty() && !keysBuffered() && !lost_ && open_) {
        serviceSignals();
        ::poll(nullptr, 0, timeoutMs);
    }
    return waitForKey(0);
}

bool TerminalConsole::peekByte(unsigned char& byte, int timeoutMs)
{
    if (!keysBuffered() && !waitForKey(timeoutMs)) return false;
    if (!keysBuffered()) return false; // the terminal is gone
    byte = static_cast<unsigned char>(keys_[keyStart_]);
    return true;
}

int TerminalConsole::readKey()
{
    if (!rawInput_) return keyOther;
    for (;;) {
        unsigned char byte = 0;
        // A resize or a stop does not end the wait; a termination request does (the keyboard
        // reads it as Esc). Inside a sequence, a byte that does not come in time ends it.
        if (!peekByte(byte, parser_.inSequence() ? escapeTimeoutMs : 1000)) {
            if (const std::optional<int> key = parser_.timeOut()) return *key;
            if (terminationRequested() || lost_) return lost_ ? keyEscape : keyOther;
            continue;
        }
        const KeyParser::Step step = parser_.feed(byte);
        if (step.used) ++keyStart_;
        if (!step.key) continue;
        if (*step.key == 3) { // Ctrl-C: raw mode delivers it as a byte
            requestTermination(SIGINT);
            return keyEscape;
        }
        if (*step.key == 26) { // Ctrl-Z, a byte in raw mode too: the suspend the user expects
            if (stopCaught_) stop();
            return keyOther;
        }
        return *step.key;
    }
}

} // namespace velq
