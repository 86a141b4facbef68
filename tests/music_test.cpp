#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "music/audio_output.h"
#include "music/music.h"
#include "music/sync_queue.h"
#include "process_helpers.h"
#include "xm_fixture.h"

namespace velq {
namespace {

namespace fs = std::filesystem;

void recordEvent(void* context, const SongPosition& p, std::uint8_t parameter)
{
    EXPECT_EQ(musicMsAt(p.frame), p.timeMs) << "the row's first sample lies in its millisecond";
    static_cast<std::vector<SyncEvent>*>(context)->push_back(SyncEvent{parameter, p.timeMs, p.order, p.pattern, p.row});
}

// Plays the module offline for ms milliseconds in uneven blocks, as an audio device would ask
// for them, and returns every sync callback.
std::vector<SyncEvent> play(const xm::Module& module, int ms)
{
    const TempDir dir("velq-music-");
    const fs::path path = dir.path() / "play.xm";
    xm::saveXm(path, module);
    std::string problem;
    auto song = Song::load(path.c_str(), problem);
    EXPECT_TRUE(song) << problem;
    if (!song) return {};
    std::vector<SyncEvent> recorded;
    song->setSyncCallback(recordEvent, &recorded);
    std::vector<std::int16_t> buffer(2 * 1500);
    const std::int64_t end = musicFrameAt(ms);
    for (std::size_t block = 377; song->framesRendered() < end; block = block * 7 % 1499 + 1) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(block, end - song->framesRendered()));
        song->render(std::span<std::int16_t>(buffer.data(), 2 * count));
    }
    return recorded;
}

SyncEvent ev(int value, int ms, int order, int pattern, int row) { return SyncEvent{value, ms, order, pattern, row}; }
SyncEvent withFrame(SyncEvent event, std::int64_t frame)
{
    event.songFrame = frame;
    return event;
}

struct PlayerCase {
    const char* name;
    std::function<xm::Module()> module;
    int ms;
    std::vector<SyncEvent> expected;
};

// Failure messages name the case, not the struct's bytes.
void PrintTo(const PlayerCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.ms << " ms, " << c.expected.size() << " events)";
}

xm::Module oneOrder(xm::Pattern pattern, int speed = 6, int tempo = 125)
{
    xm::Module m;
    m.speed = speed;
    m.tempo = tempo;
    m.channels = pattern.channels;
    m.withInstrument = true;
    m.patterns.push_back(std::move(pattern));
    m.orders = {0};
    return m;
}

// Speed 6 at tempo 125: a row is 6 x 2500 / 125 = 120 ms.
const std::vector<PlayerCase> playerCases = {
    {"RowsAtTempoTimes",
     [] { return oneOrder(xm::Pattern(32, 2).z(0, 1, 0x01).z(5, 0, 0x91).z(17, 0, 0x21).z(17, 1, 0x32).note(3, 0, 49)); },
     2500,
     {ev(0x01, 0, 0, 0, 0), ev(0x91, 600, 0, 0, 5), ev(0x21, 2040, 0, 0, 17), ev(0x32, 2040, 0, 0, 17)}},
    {"LeftToRightOnOneRow",
     [] { return oneOrder(xm::Pattern(8, 4).z(1, 3, 0x0F).z(1, 0, 0xFF).z(1, 2, 0x00)); },
     300,
     {ev(0xFF, 120, 0, 0, 1), ev(0x00, 120, 0, 0, 1), ev(0x0F, 120, 0, 0, 1)}},
    {"SpeedTempoAndDelayChanges",
     // F03 on row 2 (60 ms rows), F96 = tempo 150 on row 4 (tick 735 frames, rows of 50 ms),
     // EE1 on row 6 (the row lasts twice as long).
     [] {
         return oneOrder(xm::Pattern(16, 2)
                             .effect(2, 0, xm::effectSpeed, 3)
                             .z(3, 1, 0x13)
                             .effect(4, 0, xm::effectSpeed, 150)
                             .z(5, 1, 0x15)
                             .effect(6, 0, xm::effectExtended, 0xE1)
                             .z(6, 1, 0x16)
                             .z(7, 1, 0x17));
     },
     600,
     {ev(0x13, 300, 0, 0, 3), ev(0x15, 410, 0, 0, 5), ev(0x16, 460, 0, 0, 6), ev(0x17, 560, 0, 0, 7)}},
    {"PatternBreakAndSongLoop",
     // Order 0 breaks on row 2 to row 4 of order 1, which plays to its end; then the song
     // starts again from order 0.
     [] {
         xm::Module m = oneOrder(xm::Pattern(8, 2).z(0, 1, 0x10).z(2, 1, 0x11).effect(2, 0, xm::effectBreak, 0x04));
         m.patterns.push_back(xm::Pattern(8, 2).z(4, 1, 0x12).z(7, 0, 0x13));
         m.orders = {0, 1};
         return m;
     },
     1300,
     {ev(0x10, 0, 0, 0, 0), ev(0x11, 240, 0, 0, 2), ev(0x12, 360, 1, 1, 4), ev(0x13, 720, 1, 1, 7),
      ev(0x10, 840, 0, 0, 0), ev(0x11, 1080, 0, 0, 2), ev(0x12, 1200, 1, 1, 4)}},
    {"PatternLoopPlaysRowsAgain",
     // E60 on row 1, E62 on row 3 of the same channel: rows 1 to 3 play three times.
     [] {
         return oneOrder(xm::Pattern(6, 2)
                             .z(0, 1, 0x2F)
                             .effect(1, 0, xm::effectExtended, 0x60)
                             .z(2, 1, 0x20)
                             .effect(3, 0, xm::effectExtended, 0x62)
                             .z(4, 0, 0x22)
                             .z(4, 1, 0x21));
     },
     1400,
     {ev(0x2F, 0, 0, 0, 0), ev(0x20, 240, 0, 0, 2), ev(0x20, 600, 0, 0, 2), ev(0x20, 960, 0, 0, 2),
      ev(0x22, 1200, 0, 0, 4), ev(0x21, 1200, 0, 0, 4)}},
    {"OneRowJumpingToItself",
     // The position never changes, yet every pass is a new row.
     [] { return oneOrder(xm::Pattern(1, 2).z(0, 0, 0x42).effect(0, 1, xm::effectJump, 0)); },
     500,
     {ev(0x42, 0, 0, 0, 0), ev(0x42, 120, 0, 0, 0), ev(0x42, 240, 0, 0, 0), ev(0x42, 360, 0, 0, 0),
      ev(0x42, 480, 0, 0, 0)}},
    {"NoZCellsNoEvents",
     [] { return oneOrder(xm::Pattern(16, 2).note(0, 0, 49).effect(4, 1, xm::effectSpeed, 4)); },
     3000,
     {}},
};

class PlayerTest : public testing::TestWithParam<PlayerCase> {};

TEST_P(PlayerTest, EveryZCellArrivesOncePerPlayOfItsRow)
{
    EXPECT_EQ(play(GetParam().module(), GetParam().ms), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Modules, PlayerTest, testing::ValuesIn(playerCases),
                         [](const testing::TestParamInfo<PlayerCase>& param) { return param.param.name; });

// Tempos whose tick is not a whole number of frames: the row times follow
// row x speed x 2500 / tempo to the millisecond.
TEST(PlayerTimingTest, SongTimeFollowsTheTempo)
{
    for (const int tempo : {32, 99, 128, 130, 177, 255}) {
        for (const int speed : {1, 3, 31}) {
            xm::Pattern pattern(64, 2);
            for (int row = 0; row < 64; ++row) pattern.z(row, 1, row);
            const auto events = play(oneOrder(pattern, speed, tempo), 63 * speed * 2500 / tempo + 1);
            ASSERT_EQ(events.size(), 64u) << tempo << " " << speed;
            for (const SyncEvent& e : events) {
                // The decoder cuts each tick to whole frames, so beyond the millisecond's
                // truncation a row may come up to one frame early per tick before it.
                const double expected = e.row * speed * 2500.0 / tempo;
                const double slack = 1.0 + e.row * speed * 1000.0 / musicRate;
                EXPECT_NEAR(e.songTimeMs, expected - slack / 2, slack / 2)
                    << "tempo " << tempo << " speed " << speed << " row " << e.row;
                EXPECT_EQ(e.value, e.row);
            }
        }
    }
}

// Each test starts with no song, sound on and an empty sync queue, and leaves them so.
class MusicTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        stopMusic();
        setMusicMuted(false);
        while (popSyncEvent()) {}
    }
};

TEST_F(MusicTest, OfflineRenderingQueuesThroughTheSyncCallback)
{
    const TempDir dir("velq-music-");
    const fs::path path = dir.path() / "offline.xm";
    xm::saveXm(path, oneOrder(xm::Pattern(8, 2).z(0, 0, 0x01).z(1, 0, 0x4F).z(1, 1, 0xFF)));
    while (popSyncEvent()) {}
    std::string problem;
    ASSERT_TRUE(openMusic(path.c_str(), problem)) << problem;
    EXPECT_NEAR(musicLengthSeconds(), 0.96, 1e-6);
    std::vector<std::int16_t> buffer(2 * static_cast<std::size_t>(musicFrameAt(121)));
    ASSERT_TRUE(renderMusic(buffer));
    EXPECT_EQ(musicFramesRendered(), musicFrameAt(121));
    EXPECT_EQ(popSyncEvent(), ev(0x01, 0, 0, 0, 0));
    EXPECT_EQ(popSyncEvent(), withFrame(ev(0x4F, 120, 0, 0, 1), musicFrameAt(120)));
    EXPECT_EQ(popSyncEvent(), withFrame(ev(0xFF, 120, 0, 0, 1), musicFrameAt(120)));
    EXPECT_FALSE(popSyncEvent());
    stopMusic();
    EXPECT_FALSE(renderMusic(buffer));
    EXPECT_EQ(musicLengthSeconds(), 0.0);
}

TEST_F(MusicTest, UnplayableFilesFailSilentlyAndSayWhy)
{
    const TempDir scratch("velq-music-");
    const fs::path& dir = scratch.path();
    xm::Module good = oneOrder(xm::Pattern(8, 2).z(0, 0, 0x01));
    const std::vector<std::uint8_t> bytes = xm::writeXm(good);
    auto write = [&](const char* name, std::size_t size, char fill) {
        std::vector<char> data(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size())));
        if (fill) data.assign(size, fill);
        std::ofstream(dir / name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        return (dir / name).string();
    };
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {(dir / "missing.xm").string(), "No such file"},
        {write("empty.xm", 0, 0), "empty file"},
        {write("garbage.xm", 4096, 'x'), "not a module"},
        {write("cut-header.xm", 40, 0), "not a module"},
        {dir.string(), "Is a directory"}, // a folder opens, then cannot be read
    };
    setMusicMuted(true);
    for (const auto& test : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::string started, opened;
        EXPECT_FALSE(startMusic(test.path.c_str(), started)) << test.path;
        EXPECT_FALSE(openMusic(test.path.c_str(), opened)) << test.path;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << test.path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << test.path;
        EXPECT_NE(started.find(test.reason), std::string::npos) << test.path << ": " << started;
        EXPECT_EQ(opened, started) << test.path;
    }
    stopMusic(); // nothing loaded: does nothing
    setMusicMuted(false);
}

// Live playback, on the sound device if there is one (SDL's dummy driver otherwise stands in)
// and muted on the paced thread: the module's sync arrives through the queue in order.
void expectLiveSync(bool muted, bool onDevice)
{
    const TempDir dir("velq-music-");
    const fs::path path = dir.path() / "live.xm";
    // Speed 1 at tempo 250: 10 ms rows.
    xm::Module m = oneOrder(xm::Pattern(16, 2).z(0, 0, 0x01).z(3, 1, 0x02).z(3, 0, 0x03).z(9, 0, 0x04), 1, 250);
    xm::saveXm(path, m);
    while (popSyncEvent()) {}
    setMusicMuted(muted);
    testing::internal::CaptureStderr();
    std::string problem;
    ASSERT_TRUE(startMusic(path.c_str(), problem)) << problem;
    EXPECT_EQ(audioOutputPaced(), !onDevice);
    std::vector<SyncEvent> got;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < 4 && std::chrono::steady_clock::now() < giveUp) {
        while (auto e = popSyncEvent()) {
            EXPECT_EQ(musicMsAt(e->songFrame), e->songTimeMs) << "the row's first sample lies in its millisecond";
            e->songFrame = 0; // compared below by millisecond
            got.push_back(*e);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stopMusic();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    setMusicMuted(false);
    ASSERT_GE(got.size(), 4u);
    got.resize(4);
    EXPECT_EQ(got, (std::vector<SyncEvent>{ev(0x01, 0, 0, 0, 0), ev(0x03, 30, 0, 0, 3), ev(0x02, 30, 0, 0, 3),
                                           ev(0x04, 90, 0, 0, 9)}));
}

// The sound system opened afresh on SDL's dummy driver, which plays in real time and throws the
// sound away, whatever an earlier test in this process opened; closed again at the end.
class DummySoundDevice {
public:
    DummySoundDevice() : setDriver_(std::getenv("SDL_AUDIODRIVER") == nullptr)
    {
        closeSoundDevice();
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string problem;
        initSoundDevice(problem);
    }
    ~DummySoundDevice()
    {
        closeSoundDevice(); // the next test opens what it needs itself
        if (setDriver_) ::unsetenv("SDL_AUDIODRIVER");
    }
    DummySoundDevice(const DummySoundDevice&) = delete;
    DummySoundDevice& operator=(const DummySoundDevice&) = delete;

private:
    bool setDriver_;
};

TEST_F(MusicTest, LiveSyncArrivesOnTheDevice)
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver && std::string(driver) != "dummy") GTEST_SKIP() << "needs SDL_AUDIODRIVER=dummy";
    const DummySoundDevice device;
    ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
    expectLiveSync(false, true);
}

TEST_F(MusicTest, LiveSyncArrivesWhenMuted) { expectLiveSync(true, false); }

// A stopped program holds its music where it is heard, and both go on from the same song time:
// the time stopped is not skipped, and the heard time never goes back.
TEST_F(MusicTest, APauseHoldsTheHeardSongTime)
{
    const TempDir dir("velq-music-");
    const fs::path path = dir.path() / "long.xm";
    xm::saveXm(path, oneOrder(xm::Pattern(64, 1).z(0, 0, 0x10)));
    setMusicMuted(true);
    std::string problem;
    ASSERT_TRUE(startMusic(path.c_str(), problem)) << problem;
    using namespace std::chrono;
    const auto heardNow = [] {
        std::int32_t ms = -1;
        EXPECT_TRUE(musicHeardMs(ms));
        return ms;
    };
    std::this_thread::sleep_for(milliseconds(150));
    pauseMusic(true);
    std::this_thread::sleep_for(milliseconds(30)); // the thread sees the pause
    const std::int32_t paused = heardNow();
    EXPECT_GE(paused, 100);
    std::this_thread::sleep_for(milliseconds(400));
    EXPECT_EQ(heardNow(), paused) << "stopped, the song stands still";
    pauseMusic(false);
    std::this_thread::sleep_for(milliseconds(150));
    const std::int32_t after = heardNow();
    EXPECT_GE(after, paused + 100);
    EXPECT_LT(after, paused + 350) << "the 400 ms stopped are not skipped";
    stopMusic();
    setMusicMuted(false);
    while (popSyncEvent()) {}
}

TEST_F(MusicTest, StartingAgainReplacesTheSong)
{
    const TempDir dir("velq-music-");
    const fs::path path = dir.path() / "again.xm";
    xm::saveXm(path, oneOrder(xm::Pattern(4, 1).z(0, 0, 0x10)));
    setMusicMuted(true);
    std::string problem;
    EXPECT_TRUE(startMusic(path.c_str(), problem)) << problem;
    EXPECT_TRUE(startMusic(path.c_str(), problem)) << problem;
    EXPECT_FALSE(startMusic((dir.path() / "missing.xm").c_str(), problem));
    EXPECT_EQ(musicLengthSeconds(), 0.0); // the earlier song was released
    stopMusic();
    setMusicMuted(false);
    while (popSyncEvent()) {}
}

} // namespace
} // namespace velq
