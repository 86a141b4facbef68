#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "display/console.h"
#include "fx/texture_scenes.h"
#include "process_helpers.h"
#include "shell/clock.h"
#include "shell/main_loop.h"
#include "sync/director.h"

namespace velq {
namespace {

namespace fs = std::filesystem;

// A console that records what the program asks of it and types keys on given frames.
class ScriptedConsole final : public Console {
public:
    std::vector<std::string> calls;
    std::vector<std::pair<int, int>> keys; // (frame, key)
    int frames = 0;
    // The effect clock as each frame is presented, when that frame was presented, and when
    // presenting it ended; each present takes at least frameDuration.
    std::vector<std::int32_t> clocks;
    std::vector<std::chrono::steady_clock::time_point> presented, finished;
    std::chrono::milliseconds frameDuration{0};

    void setTitle(const char* title) override { calls.push_back(std::string("title ") + title); }
    void configure(int width, int height, bool fullScreen) override
    {
        calls.push_back("configure " + std::to_string(width) + "x" + std::to_string(height) +
                        (fullScreen ? " full" : ""));
    }
    bool present(const CellBuffer&, ConstCanvasView) override
    {
        ++frames;
        clocks.push_back(effectClock);
        presented.push_back(std::chrono::steady_clock::now());
        std::this_thread::sleep_for(frameDuration);
        finished.push_back(std::chrono::steady_clock::now());
        return true;
    }
    bool keyWaiting() override { return !keys.empty() && keys.front().first <= frames; }
    int readKey() override
    {
        const int key = keys.front().second;
        keys.erase(keys.begin());
        return key;
    }
};

// Runs the show in an empty folder (no data2/, so no music) on a scripted console.
int runScripted(ScriptedConsole& console, const Options& options = Options{})
{
    const fs::path previous = fs::current_path();
    const TempDir empty("velq-main-loop-");
    fs::current_path(empty.path());
    quitFlag = 0;
    const int status = runShow(console, options);
    fs::current_path(previous);
    return status;
}

TEST(MainLoopTest, StartsUpInOrderAndEndsOnEsc)
{
    ScriptedConsole console;
    console.keys = {{2, 'a'}, {3, keyOther}, {5, keyEscape}};
    EXPECT_EQ(runScripted(console), 0);
    EXPECT_EQ(console.calls, (std::vector<std::string>{"title VELQ13 - alt+enter=fullscreen", "configure 80x50 full"}));
    // One key per frame: 'a' after frame 2, the arrow after frame 3, Esc after frame 5.
    EXPECT_EQ(console.frames, 5);
    EXPECT_TRUE(console.keys.empty());
    EXPECT_EQ(quitFlag, 1);
}

TEST(MainLoopTest, StoresEachFrameTimeInTheEffectClock)
{
    // Frames 20 ms apart: each frame's clock is the time since the loop started, read anew for
    // that frame (a constant, a scaled time or the previous frame's time fall outside).
    using namespace std::chrono;
    ScriptedConsole console;
    console.keys = {{5, keyEscape}};
    console.frameDuration = 20ms;
    const auto called = steady_clock::now(); // the loop starts after this...
    runScripted(console);
    ASSERT_EQ(console.clocks.size(), 5u);
    const auto sinceCall = [&](steady_clock::time_point t) { return duration_cast<milliseconds>(t - called).count(); };
    for (std::size_t i = 0; i < console.clocks.size(); ++i) {
        // ...and millisecond ticks may round each end by one.
        EXPECT_LE(console.clocks[i], sinceCall(console.presented[i]) + 1) << "frame " << i;
        if (i == 0) continue;
        // The loop started before the first frame was presented, and read this frame's time
        // after the previous frame's present had ended.
        const auto floor = duration_cast<milliseconds>(console.finished[i - 1] - console.presented[0]).count() - 1;
        EXPECT_GE(console.clocks[i], floor) << "frame " << i;
    }
}

TEST(MainLoopTest, FramesArePacedAtTheRateAsked)
{
    // Frames that cost nothing still come no faster than the rate: the loop sleeps in the
    // wait for keys instead of drawing again at once.
    using namespace std::chrono;
    for (const int fps : {50, 100}) {
        ScriptedConsole console;
        console.keys = {{11, keyEscape}};
        Options options;
        options.fps = fps;
        runScripted(console, options);
        ASSERT_EQ(console.presented.size(), 11u);
        const auto span = duration_cast<microseconds>(console.presented.back() - console.presented.front());
        EXPECT_GE(span.count(), 10 * 1'000'000 / fps - 500'000 / fps) << fps << " frames a second";
    }
}

// The live show's clock with music is the song time the output says is heard: the start until
// the first report, then each report, never going back (a report may lag the one before).
std::vector<std::pair<bool, std::int32_t>> heardReports;
std::size_t heardAsked = 0;
bool scriptedHeard(std::int32_t& ms)
{
    const auto [known, value] = heardReports[std::min(heardAsked++, heardReports.size() - 1)];
    ms = value;
    return known;
}

TEST(MainLoopTest, TheHeardClockFollowsTheSoundAndNeverGoesBack)
{
    heardReports = {{false, 0}, {true, 15000}, {true, 15017}, {true, 15010}, {true, 15040}};
    heardAsked = 0;
    HeardClock clock(1000, 15000, scriptedHeard);
    std::vector<std::int32_t> times;
    for (std::size_t i = 0; i < heardReports.size(); ++i) times.push_back(clock.startFrame());
    EXPECT_EQ(times, (std::vector<std::int32_t>{15000, 15000, 15017, 15017, 15040}));

    HeardClock noMusic(1000, 2000, nullptr); // no music: the wall clock from the start time
    const std::int32_t first = noMusic.startFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(first, 2000);
    EXPECT_GE(noMusic.startFrame(), 2029);
}

// A command due before the next paced frame brings that frame forward to when it is heard; the
// frame after it keeps the pace.
std::chrono::steady_clock::time_point heardStart;
bool heardSinceStart(std::int32_t& ms)
{
    ms = static_cast<std::int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - heardStart).count());
    return true;
}
bool commandAt40(std::int32_t& ms)
{
    ms = 40;
    return true;
}

TEST(MainLoopTest, AFrameComesWhenACommandIsHeard)
{
    using namespace std::chrono;
    quitFlag = 0;
    heardStart = steady_clock::now();
    HeardClock clock(5, 0, heardSinceStart, commandAt40); // paced at 200 ms a frame
    clock.startFrame();
    clock.waitForNextFrame();
    const std::int32_t t = clock.startFrame();
    EXPECT_GE(t, 40);
    EXPECT_LT(t, 150) << "the paced frame would come at 200 ms";
    HeardClock none(5, 0, heardSinceStart, nullptr);
    heardStart = steady_clock::now();
    none.startFrame();
    none.waitForNextFrame();
    EXPECT_GE(none.startFrame(), 190) << "without commands the pace decides";
}

} // namespace
} // namespace velq
