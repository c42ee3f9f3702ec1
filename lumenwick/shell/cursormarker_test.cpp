// The cursor marker on its own, beside a real session: where it stands, when it shows, and
// its blink on a clock the test moves (the beat's timer wakes it, the test's clock says
// which half second it is).
#include "shell/cursormarker.h"

#include "common/clock.h"
#include "session/terminalsession.h"
#include "shell/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#define ESC "\033"

namespace {

class CursorMarkerTest : public ::testing::Test {
protected:
    // T0 is on a whole second of the clock: from there the blink's "on" half, which flips
    // every 500 ms.
    static constexpr int64_t T0 = 1000000;
    struct ClockAt {
        explicit ClockAt(int64_t t) { setTestClock(t); }
    } clock{T0}; // before the session, which takes its time stamps from it

    void SetUp() override
    {
        setTestClock(T0);
        QObject::connect(&marker, &CursorMarker::changed, [this](CellPosition before) { changes.push_back(before); });
        // After the marker's own handler, which was connected first.
        QObject::connect(&session.beat(), &HalfSecondBeat::beat, [this] { ++blinks; });
        marker.start();
    }
    void TearDown() override { setTestClock(0); }

    Screen& screen() { return session.emulation().screen(); }

    // A frame at time t, as the window shows one after a change: the marker follows the
    // screen. Then, if the blink is armed, its next wake at the same time.
    void stepTo(int64_t t)
    {
        setTestClock(t);
        marker.follow();
        if (!marker.isBlinking())
            return;
        const int before = blinks;
        ASSERT_TRUE(runUntil([&] { return blinks > before; }, 5000)) << "the blink did not wake";
    }

    TerminalSession session{TerminalSession::Options{false}};
    CursorMarker marker{session, session.beat()};
    std::vector<CellPosition> changes; // the cell it covered, at each change
    int blinks = 0;
};

TEST_F(CursorMarkerTest, ShowsAtOnceOnTheCursorsCellWhenTheCursorMoves)
{
    marker.follow();
    ASSERT_TRUE(marker.isShown());
    EXPECT_EQ(marker.cell(), (CellPosition{1, 1}));
    ASSERT_EQ(changes.size(), 1u);
    const struct {
        const char* what;
        std::string bytes;
        CellPosition cell;
    } cases[] = {
        {"an address", ESC "[5;9H", {9, 5}},
        {"text", "abc", {12, 5}},
        {"a full row: the wrap pending, on the last column", ESC "[3;1H" + std::string(80, 'x'), {80, 3}},
        {"the last cell of the screen", ESC "[24;80HA", {80, 24}},
        {"a new line from there scrolls, and the cursor stays on the last row", "\r\n", {1, 24}},
        {"home", ESC "[H", {1, 1}},
    };
    CellPosition before = marker.cell();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        changes.clear();
        feed(session, c.bytes);
        marker.follow();
        EXPECT_TRUE(marker.isShown());
        EXPECT_EQ(marker.cell(), c.cell);
        EXPECT_EQ(marker.cell(), screen().cursorCell());
        ASSERT_EQ(changes.size(), 1u) << "one change, to repaint where it was and where it is";
        EXPECT_EQ(changes[0], before);
        before = c.cell;
    }
    // A frame without a move changes nothing.
    changes.clear();
    marker.follow();
    EXPECT_TRUE(changes.empty());
}

TEST_F(CursorMarkerTest, BlinkKeepsAMovedCursorThroughTheOffPhase)
{
    stepTo(T0);
    ASSERT_TRUE(marker.isShown());
    screen().cursorTo(3, 3);
    stepTo(T0 + 500);
    EXPECT_TRUE(marker.isShown()) << "hidden in the half second in which the cursor moved";
    EXPECT_EQ(marker.cell(), (CellPosition{3, 3}));
    stepTo(T0 + 1000);
    EXPECT_TRUE(marker.isShown());
    stepTo(T0 + 1500);
    EXPECT_FALSE(marker.isShown()) << "the move was already counted in the phase before";
    stepTo(T0 + 2000);
    EXPECT_TRUE(marker.isShown());

    // The cursor switched off: the marker goes at the next change and the blink stops
    // waking; a move of the cursor does not bring it back.
    screen().setCursorEnabled(false);
    stepTo(T0 + 2500);
    EXPECT_FALSE(marker.isShown());
    changes.clear();
    screen().cursorTo(7, 7);
    stepTo(T0 + 3000);
    EXPECT_FALSE(marker.isShown());
    EXPECT_FALSE(marker.isBlinking()) << "a marker that cannot show still wakes";
    EXPECT_TRUE(changes.empty()) << "a hidden marker that moves changes no pixel";
    // Switched on again, the next move shows it.
    screen().setCursorEnabled(true);
    screen().cursorTo(8, 8);
    marker.follow();
    EXPECT_TRUE(marker.isShown());
    EXPECT_TRUE(marker.isBlinking());
}

// A board that keeps sending bytes that do not move the cursor (colour changes on a quiet
// prompt, a keep-alive) leaves the blink to the clock: the marker still hides in every other
// half second, however little time passes between the bytes.
TEST_F(CursorMarkerTest, BytesThatDoNotMoveTheCursorLeaveTheBlinkToTheClock)
{
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session)) << "no pseudo-terminal";
    stepTo(T0);
    stepTo(T0 + 500); // the moves of the start are counted here
    const auto receiveAt = [&](int64_t t) {
        setTestClock(t);
        pty.send(ESC "[0m");
        int got = 0;
        ASSERT_TRUE(runUntil([&] { return (got += session.readLine()) > 0; }, 5000)) << "nothing read";
        EXPECT_EQ(session.lastReceiveAt(), t);
    };
    for (int64_t half = 2; half <= 6; ++half) {
        // Bytes 100 ms before and 200 ms after each change of the half.
        receiveAt(T0 + half * 500 - 100);
        stepTo(T0 + half * 500);
        EXPECT_EQ(marker.isShown(), half % 2 == 0) << "at " << half * 500 << " ms";
        receiveAt(T0 + half * 500 + 200);
    }
}

TEST_F(CursorMarkerTest, APasteHidesTheMarkerUntilItEnds)
{
    stepTo(T0);
    ASSERT_TRUE(marker.isShown());
    session.startPaste(std::string(123, 'a'));
    ASSERT_TRUE(session.isPasting());
    stepTo(T0 + 500);
    EXPECT_FALSE(marker.isShown());
    // A move during the paste shows nothing, and the blink does not wake for it.
    screen().cursorTo(5, 5);
    stepTo(T0 + 1000);
    EXPECT_FALSE(marker.isShown());
    EXPECT_FALSE(marker.isBlinking());

    // The paste ends in the middle of a phase: the marker waits for the next change.
    stepTo(T0 + 1500);
    session.cancelPaste();
    stepTo(T0 + 1600);
    EXPECT_FALSE(marker.isShown());
    stepTo(T0 + 2000);
    EXPECT_TRUE(marker.isShown());
    EXPECT_EQ(marker.cell(), (CellPosition{5, 5}));
    stepTo(T0 + 2500);
    EXPECT_FALSE(marker.isShown());
}

TEST_F(CursorMarkerTest, ANewColourRepaintsOnlyAShownMarker)
{
    stepTo(T0);
    ASSERT_TRUE(marker.isShown());
    changes.clear();
    marker.setColour(0xFF00FF00);
    EXPECT_EQ(marker.colour(), 0xFF00FF00);
    EXPECT_EQ(changes, std::vector<CellPosition>{marker.cell()});
    marker.setColour(0xFF00FF00);
    EXPECT_EQ(changes.size(), 1u) << "the same colour again";

    // Hidden (the cursor off, then the next phase change), a new colour changes no pixel.
    screen().setCursorEnabled(false);
    stepTo(T0 + 500);
    ASSERT_FALSE(marker.isShown());
    changes.clear();
    marker.setColour(0xFFFF0000);
    EXPECT_EQ(marker.colour(), 0xFFFF0000);
    EXPECT_TRUE(changes.empty());
}

TEST_F(CursorMarkerTest, TheBlinkRunsOnlyWhileStarted)
{
    marker.follow();
    ASSERT_TRUE(marker.isBlinking());
    EXPECT_LE(session.beat().timer().remainingTime(), 500) << "the next half second of the clock";
    marker.stop();
    EXPECT_FALSE(marker.isBlinking());
    marker.follow(); // a frame while stopped: the marker follows, the blink stays off
    EXPECT_FALSE(marker.isBlinking());
    setTestClock(T0 + 200);
    marker.start();
    ASSERT_TRUE(marker.isBlinking());
    EXPECT_LE(session.beat().timer().remainingTime(), 300);
}

} // namespace
