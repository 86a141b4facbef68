// The show's keyboard: a non-blocking test, a bounded wait and a one-key read, from whichever
// console runs. Ctrl-C, SIGINT, SIGTERM and SIGHUP arrive as Esc, so they end the show the
// same way.
#pragma once

namespace velq {

bool keyWaiting();
// Waits up to timeoutMs for a key; true when one is waiting (a termination request counts).
bool waitForKey(int timeoutMs);
int readKey();

// After a drawing that could not be read, the loader's message stays on screen until a key is
// pressed, when someone is at a terminal to press one.
void waitForKeyAfterLoadError();

} // namespace velq
