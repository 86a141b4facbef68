// The show's keyboard: a non-blocking test, a bounded wait and a one-key read, from whichever
// console runs. Ctrl-C, SIGINT, SIGTERM and SIGHUP arrive as Esc, so they end the show the
// same way.
#pragma once

namespace velq {

bool keyWaiting();
// Waits up to timeoutMs for a key; true when one is waiting (a termination request counts).
bool waitForKey(int timeoutMs);
// The wait between two live frames: keys that come meanwhile may be read only at its end.
bool waitForFrameDue(int timeoutMs);
int readKey();

// Whether the program is to end now: true once quitFlag is set, a termination signal arrived,
// or Esc is among the keys waiting (then quitFlag is set, so the rest of the program sees it).
// Never waits. The other keys waiting are read and dropped: the show ignores them anyway.
// Start-up (the preview, loading between rows) asks this so that it is never deaf.
bool quitRequested();

// After a drawing that could not be read, the loader's message stays on screen until a key is
// pressed, when the console has a keyboard to press one on; a console that clears its screen
// meanwhile (a stop and continue, a resize) gets the message written again. Esc there ends the
// program (quitFlag is set); any other key goes on.
void waitForKeyAfterLoadError();

} // namespace velq
