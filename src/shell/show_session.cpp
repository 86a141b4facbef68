#include "shell/show_session.h"

#include "display/canvas.h"
#include "music/music.h"
#include "shell/assets.h"
#include "shell/keyboard.h"
#include "shell/show_files.h"

namespace velq {

ShowSession::ConsoleScope::ConsoleScope(Console& console) : previous(outputHandle)
{
    outputHandle = &console;
}

ShowSession::ConsoleScope::~ConsoleScope()
{
    outputHandle = previous;
}

ShowSession::ResourceScope::~ResourceScope()
{
    freeAssets();
    stopMusic();
}

ShowSession::ShowSession(Console& console, const std::optional<std::string>& previewPath, FrameClock& previewClock,
                         FrameSink* previewSink, std::string_view dataFolder)
    : console_(console)
{
    createCanvas(); // the one Canvas; everything reaches it through `canvas`
    outputHandle->setTitle(windowTitle);
    configureConsole(consoleColumns, consoleRows, 1);
    // Esc (or Ctrl-C, or a termination signal) during the preview or the loading sets quitFlag
    // and skips the rest: the show's loop then never starts.
    if (previewPath &&
        !previewDrawing(previewPath->c_str(), previewClock, waitForKeyAfterLoadError, quitRequested, previewSink))
        return;
    loadAssets(dataFolder);
}

} // namespace velq
