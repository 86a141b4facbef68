// Start-up and shut-down shared by every run of the show, live or captured.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "display/console.h"
#include "display/frame_flow.h"
#include "gml/preview.h"

namespace velq {

// Constructing one starts the show up: the console becomes outputHandle, then the canvas, the
// console's title and size, the drawing preview when a path is given, and the assets. Leaving
// its scope shuts it down on every path, an exception included, even one thrown during
// start-up: assets freed, music stopped, the previous console put back.
// Esc, Ctrl-C or a termination signal during the preview or the loading ends start-up early
// with quitFlag set; nothing more is loaded or shown.
class ShowSession {
public:
    // The preview's frames come at previewClock's times and go to previewSink when one is
    // given; the assets are read from dataFolder (see dataPath).
    ShowSession(Console& console, const std::optional<std::string>& previewPath, FrameClock& previewClock,
                FrameSink* previewSink = nullptr, std::string_view dataFolder = {});
    ShowSession(const ShowSession&) = delete;
    ShowSession& operator=(const ShowSession&) = delete;

private:
    // Members end in reverse order: the show's resources first, then the console.
    struct ConsoleScope {
        explicit ConsoleScope(Console& console);
        ~ConsoleScope();
        Console* previous;
    };
    struct ResourceScope {
        ~ResourceScope();
    };
    ConsoleScope console_;
    ResourceScope resources_;
};

} // namespace velq
