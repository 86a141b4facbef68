#include "shell/keyboard.h"

#include <cstdio>

#include "display/console.h"
#include "display/termination.h"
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
    // Under the line that named the file: otherwise the show seems to hang.
    std::fputs("velq13: press a key to go on, Esc to end\n", stderr);
    if (readKey() == keyEscape) quitFlag = 1;
}

} // namespace velq
