#include "display/console.h"

#include <chrono>
#include <thread>

namespace velq {

namespace {
NullConsole nullConsole;
}

Console* outputHandle = &nullConsole;
CellBuffer cellBuffer;

bool Console::waitForKey(int timeoutMs)
{
    if (keyWaiting()) return true;
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return keyWaiting();
}

bool presentCanvas(ConstCanvasView pixels)
{
    convertCanvas(pixels, cellBuffer);
    return outputHandle->present(cellBuffer, pixels);
}

void configureConsole(int width, int height, int fullScreen)
{
    outputHandle->configure(width, height, fullScreen != 0);
}

} // namespace velq
