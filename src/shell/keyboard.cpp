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

bool waitForFrameDue(int timeoutMs)
{
    if (terminationRequested()) return true;
    return outputHandle->waitForFrameDue(timeoutMs) || terminationRequested();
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
    // Under the line that named the file: otherwise the show seems to hang. Both stay on screen
    // only as they were written: a console that clears its screen (back after a stop and
    // continue, or resized) gets them written again.
    constexpr const char* hint = "velq13: press a key to go on, Esc to end\n";
    std::fputs(hint, stderr);
    const std::string message = lastLoadProblem();
    outputHandle->screenCleared(); // the console's first taking of the screen came before it
    while (!waitForKey(200))
        if (outputHandle->screenCleared() && !message.empty()) std::fprintf(stderr, "%s\n%s", message.c_str(), hint);
    if (readKey() == keyEscape) quitFlag = 1;
}

} // namespace velq
