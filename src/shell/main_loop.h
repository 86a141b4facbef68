// Program entry: the command line, the console it chooses, and the live show's frame loop.
#pragma once

#include <string>

#include "display/console.h"
#include "shell/command_line.h"

namespace velq {

constexpr const char* windowTitle = "VELQ13 - alt+enter=fullscreen";
constexpr const char* musicPath = "data2/velq4.xm";
// The module the show plays: the one place that says where it is found.
std::string showModulePath(const Options& options);

// Parses the command line, chooses the console and runs the show; returns the exit status.
int runProgram(int argc, const char* const* argv);
// The live show on a console: start-up, the frame loop on the wall clock until Esc or the end
// command, shut-down. Returns the exit status.
int runShow(Console& console, const Options& options);

} // namespace velq
