#include "display/terminal_type.h"

#include <cstdlib>
#include <string_view>

// terminfo's header defines macros named like ordinary words (columns, lines): kept to this
// file alone.
#include <curses.h>
#include <term.h>

namespace velq {

bool terminalCanShow(std::string& problem)
{
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') return true;
    bool colours = false, addressing = false;
    if (std::string_view(term) != "dumb") { // terminfo knows it too, but it may not be installed
        int error = 0;
        TERMINAL* before = cur_term;
        if (setupterm(term, -1, &error) != OK) return true;
        const char* cup = tigetstr(const_cast<char*>("cup"));
        addressing = cup != nullptr && cup != reinterpret_cast<char*>(-1);
        colours = tigetnum(const_cast<char*>("colors")) >= 8;
        del_curterm(cur_term);
        set_curterm(before);
    }
    if (colours && addressing) return true;
    problem = std::string("TERM=") + term + " is a terminal without " +
              (!colours && !addressing ? "colours or cursor addressing" : !colours ? "colours" : "cursor addressing") +
              ", which the show needs: use --window, or --capture DIR to render it to files";
    return false;
}

} // namespace velq
