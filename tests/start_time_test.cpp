// The live show started at a time: the director stands where the commands before it leave it,
// no frame before it is shown, and the show time goes on from where the music starts.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <filesystem>
#include <string>

#include "display/console.h"
#include "fx/texture_scenes.h"
#include "music/sync_queue.h"
#include "process_helpers.h"
#include "shell/main_loop.h"
#include "sync/director.h"
#include "xm_fixture.h"

namespace velq {
namespace {

namespace fs = std::filesystem;

// Ends the show after its first frame, noting the frame's time and when it came.
class FirstFrameConsole final : public Console {
public:
    int frames = 0;
    std::int32_t firstClock = -1;
    std::chrono::steady_clock::time_point firstShown;
    std::function<void()> onFirstFrame = [] {};
    void setTitle(const char*) override {}
    void configure(int, int, bool) override {}
    bool present(const CellBuffer&, ConstCanvasView) override
    {
        if (frames++ == 0) {
            firstClock = effectClock;
            firstShown = std::chrono::steady_clock::now();
            onFirstFrame();
        }
        return true;
    }
    bool keyWaiting() override { return frames > 0; }
    int readKey() override { return keyEscape; }
};

// Runs the live show, muted, from startMs in folder; the console tells how it began.
// secondsToFirstFrame is wall time, cpuSeconds the processor time the program spent on the way.
FirstFrameConsole runFrom(const fs::path& folder, std::int32_t startMs, double& secondsToFirstFrame,
                          double& cpuSeconds)
{
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    directorState() = DirectorState{};
    while (popSyncEvent()) {}
    quitFlag = 0;
    Options options;
    options.mute = true;
    options.startMs = startMs;
    FirstFrameConsole console;
    const auto called = std::chrono::steady_clock::now();
    const std::clock_t cpuAtCall = std::clock();
    console.onFirstFrame = [&] { cpuSeconds = static_cast<double>(std::clock() - cpuAtCall) / CLOCKS_PER_SEC; };
    runShow(console, options);
    fs::current_path(previous);
    secondsToFirstFrame = std::chrono::duration<double>(console.firstShown - called).count();
    quitFlag = 0;
    return console;
}

TEST(StartTimeTest, TheDirectorStandsWhereTheCommandsBeforeTheStartLeaveIt)
{
    // Twelve commands on rows 20 ms apart, then rows of 2.42 s: the way to 100 s steps over
    // all twelve in one coarse frame, more than the queue holds at once.
    xm::Module m;
    xm::Pattern burst(16, 2), slow(64, 2);
    burst.effect(0, 0, xm::effectSpeed, 1);
    const int commands[] = {0x02, 0x13, 0x24, 0x35, 0x66, 0x82, 0x51, 0x51, 0x51, 0x91, 0x91, 0x52};
    for (int row = 0; row < 12; ++row) burst.z(row, 1, commands[row]);
    slow.effect(0, 0, xm::effectSpeed, 31).effect(0, 1, xm::effectSpeed, 32);
    slow.z(50, 1, 0x01); // after the start: not taken
    m.patterns = {burst, slow};
    m.orders = {0, 1};
    const TempDir dir("velq-start-");
    fs::create_directories(dir.path() / "data2");
    xm::saveXm(dir.path() / "data2" / "velq4.xm", m);

    double seconds = 0, cpu = 0;
    const FirstFrameConsole console = runFrom(dir.path(), 100000, seconds, cpu);
    EXPECT_EQ(console.frames, 1) << "the frames before the start are not shown";
    // The music starts at the first row at or after 100 s (rows of 2421.875 ms from 0.32 s).
    EXPECT_GE(console.firstClock, 100000 + 1000);
    EXPECT_LT(console.firstClock, 102500 + 500);
    const DirectorState& d = directorState();
    EXPECT_EQ(d.currentScene, 2);
    EXPECT_EQ(d.sceneParam, 3);
    EXPECT_EQ(d.overlayA, 4);
    EXPECT_EQ(d.overlayB, 5);
    EXPECT_EQ(d.drawingChoice, 6);
    EXPECT_EQ(d.sideBand, 2);
    EXPECT_EQ(d.scrollerPage, 2);
    EXPECT_FALSE(d.scrollerShown);
    EXPECT_EQ(d.letterbox, 2.0f);
}

TEST(StartTimeTest, AnyTimeOfTheDefaultShowShowsWithinTwoSeconds)
{
    // The build's own data set, early with drawings and late. Measured in processor time: the
    // wall clock of a loaded test machine says more about the other processes than ours.
    for (const std::int32_t startMs : {15360, 150000}) {
        double seconds = 0, cpu = 0;
        const FirstFrameConsole console = runFrom(VELQ_BINARY_DIR, startMs, seconds, cpu);
        EXPECT_EQ(console.frames, 1);
        EXPECT_GE(console.firstClock, startMs);
        std::printf("start at %d ms: first frame after %.3f s (%.3f s of processor time)\n", startMs, seconds, cpu);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        EXPECT_LT(cpu, 20.0); // instrumented code runs several times slower
#else
        EXPECT_LT(cpu, 2.0);
#endif
    }
}

} // namespace
} // namespace velq
