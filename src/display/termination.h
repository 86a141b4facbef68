// SIGINT, SIGTERM and SIGHUP as a request to end the show rather than a kill, so that the
// normal shut-down runs and the console is given back as it was. The consoles' key reads
// return early when a request arrives; the show's keyboard then reads it as Esc.
#pragma once

namespace velq {

void catchTerminationSignals();
bool terminationRequested();
// The signal that asked for the end (SIGINT, SIGTERM, SIGHUP), 0 while none has: a run that
// stops for it exits with 128 + this, as the shell expects of a killed program.
int terminationSignal();

} // namespace velq
