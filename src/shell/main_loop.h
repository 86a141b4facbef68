// Program entry: the command line, the console it chooses, and the live show's frame loop.
#pragma once

#include <string>

#include "display/console.h"
#include "shell/command_line.h"

namespace velq {

// Parses the command line, chooses the console and runs the show; returns the exit status.
int runProgram(int argc, const char* const* argv);
// The live show on a console: start-up, the frame loop on the frame clock until Esc or the end
// command, shut-down. Returns the exit status.
int runShow(Console& console, const Options& options);

} // namespace velq
