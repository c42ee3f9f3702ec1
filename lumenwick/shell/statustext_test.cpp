// The status line's texts and colours, the window's captions and the small messages of
// the hotkeys. (What the status line shows of a session is StatusPresenter's test.)
#include "shell/statustext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

const char* const Offline = "Lumenwick (LINUX)   (build: 20-may-2020)  RC3";

TEST(StatusTexts, DurationText)
{
    const struct {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "00.0s"},           {1234, "01.2s"},   {59999, "59.9s"},    {60000, "01:00"},
        {60000 + 1234, "01:01"}, {3599999, "59:59"}, {3600000, " >1h "}, {int64_t(1) << 40, " >1h "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(durationText(c.ms), c.text) << c.ms << " ms";
}

// The status line rebuilds the time labels only when the unit changes: a text that moved
// without its unit would leave a stale time on screen. From 0 on, the unit moves only with
// the text (a negative time, a clock set back, is simply rebuilt every tick).
TEST(StatusTexts, DurationUnitChangesExactlyWithTheText)
{
    std::string previous = durationText(-1000);
    int64_t previousUnit = durationUnit(-1000);
    int mismatches = 0;
    for (int64_t ms = -999; ms < 3700000 && mismatches < 5; ++ms) {
        const std::string text = durationText(ms);
        const int64_t unit = durationUnit(ms);
        const bool textMoved = text != previous, unitMoved = unit != previousUnit;
        if (textMoved ? !unitMoved : (unitMoved && ms > 0)) {
            ADD_FAILURE() << "at " << ms << " ms: text " << previous << " -> " << text << ", unit " << previousUnit
                          << " -> " << unit;
            ++mismatches;
        }
        previous = text;
        previousUnit = unit;
    }
}

// The status line sleeps until a time label's text next changes: that moment is the first
// at which the unit moves, and nothing moves after an hour.
TEST(StatusTexts, NextDurationChangeIsWhereTheUnitMoves)
{
    for (int64_t ms = 0; ms < 3700000; ++ms) {
        const int64_t next = nextDurationChange(ms);
        if (next == INT64_MAX) {
            ASSERT_EQ(durationUnit(ms), durationUnit(INT64_MAX / 2)) << "at " << ms << " ms";
            continue;
        }
        ASSERT_GT(next, ms);
        ASSERT_EQ(durationUnit(next - 1), durationUnit(ms)) << "at " << ms << " ms";
        ASSERT_NE(durationUnit(next), durationUnit(ms)) << "at " << ms << " ms";
    }
    EXPECT_EQ(nextDurationChange(-250), 0);
}

TEST(StatusTexts, CaptionsAndTitle)
{
    EXPECT_EQ(connectedCaption("/dev/ttyUSB0", 115200),
              "/dev/ttyUSB0:115200   Lumenwick (LINUX)   (build: 20-may-2020)  RC3");
    EXPECT_EQ(connectedTitle("/dev/ttyUSB0", 115200), "/dev/ttyUSB0:115200");
    EXPECT_STREQ(OfflineCaption, Offline);
}

TEST(StatusTexts, CursorLabel)
{
    EXPECT_EQ(cursorStatusText(0x41, 5, 81, 0x0D), "41  row=05  col=81  key=0D");
    EXPECT_EQ(cursorStatusText(0xAB, 24, 7, 0x7F), "AB  row=24  col=07  key=7F");
    // 255 is what the CR LF key leaves behind; the label says so in C notation.
    EXPECT_EQ(cursorStatusText(0xFF, 1, 1, 255), "FF  row=01  col=01  key=\\n");
}

TEST(StatusTexts, UsageBands)
{
    const struct {
        int usage;
        const char* text;
        QRgb colour;
    } cases[] = {
        {0, "00%", 0xFFC0C0C0},  {9, "09%", 0xFFC0C0C0},  {10, "10%", 0xFF00FFFF}, {39, "39%", 0xFF00FFFF},
        {40, "40%", 0xFFFFFF00}, {69, "69%", 0xFFFFFF00}, {70, "70%", 0xFFFF0000}, {99, "99%", 0xFFFF0000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usageText(c.usage), c.text) << c.usage;
        EXPECT_EQ(usageColour(c.usage), c.colour) << c.usage;
    }
}

TEST(StatusTexts, CountersClamp)
{
    EXPECT_EQ(pasteCountText(300, 178), "[000123]");
    EXPECT_EQ(pasteCountText(5, 9), "[000000]");
    EXPECT_EQ(pasteCountText(2000000, 1), "[999999]");
    EXPECT_EQ(mouseCellText(-1, -1), "(01,01)");
    EXPECT_EQ(mouseCellText(81, 25), "(80,24)");
    EXPECT_EQ(mouseCellText(7, 12), "(07,12)");
}

TEST(StatusTexts, FormatDuration)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 ms"},
        {999, "999 ms"},
        {1000, "1 second"},
        {1500, "1 second"},
        {2000, "2 seconds"},
        {59999, "59 seconds"},
        {60000, "1m 00s"},
        {61000, "1m 01s"},
        {3599999, "59m 59s"},
        {3600000, "1h 00m 00s"},
        {86399999, "23h 59m 59s"},
        {86400000, "1 day, 00h 00m 00s"},
        {2 * 86400000LL + 3600000, "2 days, 01h 00m 00s"},
        {400 * 86400000LL + 5 * 3600000 + 6 * 60000 + 7000, "400 days, 05h 06m 07s"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(formatDuration(ms), text) << ms << " ms";
}

TEST(StatusTexts, StatisticsText)
{
    const std::string head = "\r      Monospace      \r\r      (10 x 19)      \r";
    EXPECT_EQ(statisticsText("Monospace", 10, 19, false, 500000, 1, 2, 3, 4), head);

    const int64_t now = 1000000;
    EXPECT_EQ(statisticsText("Monospace", 10, 19, true, now, now - 61000, now - 1500, now - 999, 12345),
              head + "\r      connected for 1m 01s      \r"
                     "      last RxD was 1 second ago      \r"
                     "      last TxD was 999 ms ago      \r"
                     "\r      last paste took 12.3 seconds      \r");
    // Tenths are truncated, not rounded; a paste under 100 ms reads 0.0.
    EXPECT_NE(statisticsText("F", 8, 16, true, now, now, now, now, 1999).find("last paste took 1.9 seconds"),
              std::string::npos);
    EXPECT_NE(statisticsText("F", 8, 16, true, now, now, now, now, 99).find("last paste took 0.0 seconds"),
              std::string::npos);
}

TEST(StatusTexts, VolumeOverlayText)
{
    EXPECT_EQ(volumeOverlayText(0), "BELL volume:\r--------------------");
    EXPECT_EQ(volumeOverlayText(100), "BELL volume:\r||||||||||||||||||||");
    EXPECT_EQ(volumeOverlayText(50), "BELL volume:\r||||||||||----------");
    EXPECT_EQ(volumeOverlayText(98), "BELL volume:\r|||||||||||||||||||-");
    EXPECT_EQ(volumeOverlayText(4), "BELL volume:\r--------------------");
}

} // namespace
