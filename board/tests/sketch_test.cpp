// The Arduino example on the host: compiled against a stand-in for the few Arduino calls
// it makes (tests/arduino/Arduino.h), its output fed through the terminal. This shows
// that the sketch compiles and that what it sends draws what it says; it does not run
// on a board.
#include "Arduino.h"

#include "../c/examples/SensorPlot/SensorPlot.ino"

#include "terminalfixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

HostSerial Serial;

namespace {
int sensorValue = 0;
}

int analogRead(int) { return sensorValue; }
unsigned long millis()
{
    using namespace std::chrono;
    return (unsigned long)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
void delay(unsigned long) {}

namespace {

class Sketch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.connected());
        Serial.sink = [this](const std::string& bytes) { terminal.feed(bytes); };
        Serial.source = [this] { return terminal.sentBack(); };
    }
    void TearDown() override
    {
        Serial.sink = [](const std::string&) {};
        Serial.source = [] { return std::string(); };
    }
    int drawnAbove(int y)
    {
        int n = 0;
        for (int row = 0; row < y; ++row)
            for (int x = 0; x < terminal.layerSize().first; ++x)
                n += terminal.pixel(x, row) != 0;
        return n;
    }
    int green(int x1, int y1, int x2, int y2)
    {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                n += terminal.pixel(x, y) == 0x00FF00u;
        return n;
    }

    HeadlessTerminal terminal;
};

TEST_F(Sketch, PlotsTheSensorAsAMovingCurveUnderItsTable)
{
    const auto [w, h] = terminal.layerSize();
    setup();
    EXPECT_EQ(terminal.rowText(1), "Sensor A0");
    const int top = h / 3;
    EXPECT_EQ(terminal.rowText(top * 24 / h + 1), "1023 -");
    EXPECT_EQ(terminal.rowText(24), "   0 -");

    // A slow wave, then a flat top: the newest sample is at the right edge, older ones
    // further left by 3 pixels each.
    for (int i = 0; i < 100; ++i) {
        sensorValue = int(511.5 + 511.5 * std::sin(i / 8.0));
        loop();
    }
    sensorValue = 1023;
    for (int i = 0; i < 20; ++i)
        loop();
    EXPECT_EQ(terminal.rowText(3), "samples  120");
    EXPECT_EQ(terminal.rowText(4), "value    1023");
    EXPECT_EQ(terminal.rowText(5).substr(0, 9), "low      ");
    EXPECT_LE(std::stoi(terminal.rowText(5).substr(9)), 1);
    EXPECT_EQ(terminal.rowText(6), "high     1023");

    EXPECT_EQ(drawnAbove(top - 2), 0) << "nothing drawn over the table";
    EXPECT_GT(green(w - 40, top - 1, w - 1, top + 1), 30) << "the flat top at the right";
    EXPECT_GT(green(w - 360, top + 10, w - 60, h - 1), 200) << "the wave further left";
    EXPECT_EQ(green(0, top, w - 361, h - 1), 0) << "older than the first sample: empty";
    for (int row = 7; row <= 24; ++row)
        EXPECT_EQ(terminal.rowText(row).find('\x10'), std::string::npos) << "a command shown as text";
}

TEST_F(Sketch, WithoutAnAnswerOnlyText)
{
    terminal.disconnect();
    setup();
    sensorValue = 700;
    loop();
    EXPECT_EQ(terminal.rowText(4), "value    700");
    EXPECT_EQ(terminal.rowText(8), "(no graphics: press Enter to ask the terminal again)");
    EXPECT_EQ(drawnAbove(terminal.layerSize().second), 0);
}

} // namespace
