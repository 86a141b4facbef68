#include "shell/keyboard.h"

#include <unistd.h>

#include "display/console.h"
#include "display/termination.h"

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

void waitForKeyAfterLoadError()
{
    if (isatty(STDIN_FILENO)) readKey();
}

} // namespace velq
