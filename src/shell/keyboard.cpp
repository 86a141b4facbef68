#include "shell/keyboard.h"

#include <cstdio>
#include <string>

#include "display/console.h"
#include "display/termination.h"
#include "io/files.h"
#include "sync/director.h"

namespace velq {

bool keyWaiting()
{
    return terminationRequested() || outputHandle->keyWaiting();
}

bool waitForKey(int timeoutMs)
{
    if (terminationRequested()) return true;
    // A signal may cut the console's wait short.
    return outputHandle->waitForKey(timeoutMs) || terminationRequested();
}

int readKey()
{
    if (terminationRequested()) return keyEscape;
    // A signal may cut the console's wait short; a termination signal then reads as Esc.
    const int key = outputHandle->readKey();
    return terminationRequested() ? keyEscape : key;
}

bool quitRequested()
{
    while (quitFlag == 0 && keyWaiting())
        if (readKey() == keyEscape) quitFlag = 1;
    return quitFlag != 0;
}

void waitForKeyAfterLoadError()
{
    if (quitFlag != 0 || !outputHandle->hasKeyboard()) return;
    // The message stays on screen only as it was written: a console that clears its screen
    // (back after a stop and continue, or resized) gets it written again.
    const std::string message = lastLoadProblem();
    outputHandle->screenCleared(); // the console's first taking of the screen came before it
    while (!waitForKey(200))
        if (outputHandle->screenCleared() && !message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
    if (readKey() == keyEscape) quitFlag = 1;
}

} // namespace velq
