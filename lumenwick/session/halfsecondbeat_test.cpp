// The half-second beat: on the clock's half seconds, one timer while anyone listens, and a
// beat due now never pushed on by a listener that comes.
#include "session/halfsecondbeat.h"

#include "common/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(HalfSecondBeat, KeepsTheClocksHalfSeconds)
{
    const struct {
        int64_t now, next;
        bool firstHalf;
    } cases[] = {{0, 500, true},      {499, 500, true},    {500, 1000, false}, {999, 1000, false},
                 {1000, 1500, true},  {1234, 1500, true},  {-1, 0, false},     {-500, 0, false},   {-501, -500, true},
                 {3600000250, 3600000500, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(HalfSecondBeat::next(c.now), c.next);
        EXPECT_EQ(HalfSecondBeat::firstHalf(c.now), c.firstHalf);
    }
}

TEST(HalfSecondBeat, RunsWhileAnyoneListensAndALateComerDoesNotMoveIt)
{
    constexpr int64_t T0 = 3600000000; // on a whole second
    struct ClockBack {
        ~ClockBack() { setTestClock(0); }
    } back;
    HalfSecondBeat beat;
    QObject a, b;
    int beats = 0;
    QObject::connect(&beat, &HalfSecondBeat::beat, [&beats] { ++beats; });
    setTestClock(T0 + 120);
    EXPECT_FALSE(beat.timer().isActive());
    beat.listen(&a, true);
    ASSERT_TRUE(beat.timer().isActive());
    EXPECT_LE(beat.timer().remainingTime(), 380);
    EXPECT_GT(beat.timer().remainingTime(), 300);

    // Another listener at the very moment of the beat: the beat due now still comes now,
    // not half a second later.
    setTestClock(T0 + 500);
    beat.listen(&b, true);
    EXPECT_LE(beat.timer().remainingTime(), 380);
    EXPECT_TRUE(beat.isListening(&a) && beat.isListening(&b));

    beat.listen(&a, false);
    EXPECT_TRUE(beat.timer().isActive()) << "b still listens";
    QElapsedTimer waited;
    waited.start();
    while (beats == 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(beats, 1);
    EXPECT_TRUE(beat.timer().isActive()) << "armed again for the next";

    // The clock a whole beat further (a machine that slept): armed for the beat from there.
    setTestClock(T0 + 5100);
    beat.listen(&b, true);
    EXPECT_LE(beat.timer().remainingTime(), 400);
    EXPECT_GT(beat.timer().remainingTime(), 300);

    beat.listen(&b, false);
    EXPECT_FALSE(beat.timer().isActive()) << "nobody listens";
}

// Those that joined hear the beat only while they listen, and one destroyed leaves: the
// timer stops with the last listener.
TEST(HalfSecondBeat, OnlyListenersHearItAndADestroyedOneLeaves)
{
    HalfSecondBeat beat;
    int beats = 0, heardA = 0, heardB = 0;
    QObject::connect(&beat, &HalfSecondBeat::beat, [&beats] { ++beats; });
    QObject a;
    auto b = std::make_unique<QObject>();
    beat.join(&a, [&heardA] { ++heardA; });
    beat.join(b.get(), [&heardB] { ++heardB; });
    EXPECT_FALSE(beat.timer().isActive()) << "joining is not listening";
    beat.listen(b.get(), true);
    QElapsedTimer waited;
    waited.start();
    while (beats < 2 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(beats, 2);
    EXPECT_EQ(heardB, 2);
    EXPECT_EQ(heardA, 0);

    b.reset();
    EXPECT_FALSE(beat.isListening(nullptr));
    EXPECT_FALSE(beat.timer().isActive()) << "the one listener has gone";
}

} // namespace
