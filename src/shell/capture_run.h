// The show without a terminal: rendered frame by frame on a virtual clock into files.
#pragma once

#include "shell/command_line.h"

namespace velq {

// Runs the whole show headless into options.captureDir: frame k has t = k * 1000 / fps ms, and
// before it the module is rendered up to t, so every row started by then has queued its sync.
// Stops after the frame that ends the show or at the time limit. Returns the exit status:
// 128 + the signal when SIGINT, SIGTERM or SIGHUP cut it short (the files then hold the
// frames finished before). A drawing to preview is captured first, its 16 seconds on the same
// virtual clock with silent audio; the show's frames follow, numbered on, their times the
// show's own.
int runCapture(const Options& options);

} // namespace velq
