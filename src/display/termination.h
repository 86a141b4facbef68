// SIGINT, SIGTERM and SIGHUP as a request to end the show rather than a kill, so that the
// normal shut-down runs and the console is given back as it was. The consoles' key reads
// return early when a request arrives; the show's keyboard then reads it as Esc.
#pragma once

namespace velq {

void catchTerminationSignals();
bool terminationRequested();
// The signal that asked the show to end (SIGINT, SIGTERM, SIGHUP), or 0: the program's exit
// status follows it.
int terminationSignal();
// Asks for the end as that signal would: Ctrl-C read as a byte in raw mode is SIGINT, a
// terminal that is gone for good is SIGHUP.
void requestTermination(int signal);

} // namespace velq
