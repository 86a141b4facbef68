// Whether the terminal named by TERM can show the show at all: it needs colours and cursor
// addressing, which terminfo says a terminal has or lacks.
#pragma once

#include <string>

namespace velq {

// False, with one line in problem suggesting --window or --capture, when TERM names a
// terminal that has no colours or no cursor addressing ("dumb", "vt100"). An unset TERM, or
// one terminfo does not know, is tried: nothing says it cannot.
bool terminalCanShow(std::string& problem);

} // namespace velq
