// --timeline: a module's sync commands as the show will take them, for module authors.
#pragma once

#include <cstdio>
#include <string>

namespace velq {

// Prints one line per Zxx in play order (row start in song time, pattern and row, value and
// its meaning), then the song's length and where the end command falls. A module that does
// not load gets one line on err and status 1; otherwise status 0.
int printTimeline(const std::string& modulePath, std::FILE* out, std::FILE* err);

} // namespace velq
