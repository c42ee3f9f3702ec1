/*
 * Feeds fixed inputs to the mouse functions and compares the exact bytes or cells they return. The
 * report tests cover presses and releases under each combination of tracking mode and encoding in
 * a table, then the wheel, whose output is also held against the text of the matching cursor keys.
 * The last test turns pointer pixels into 1-based cells, once for movement and once for clicks.
 * The functions are called with plain values, so no test depends on another.
 */
#include "vt/mouse.h"

#include "vt/keyboard.h"
#include "vt/vtparser.h"

#include <gtest/gtest.h>

#include <string>

#define ESC "\033"

namespace {

std::string bytes(std::initializer_list<int> values)
{
    // Going through uint8_t keeps values above 127 as single raw bytes, which a string literal
    // would need escapes for.
    std::string s;
    for (int v : values)
        s += char(uint8_t(v));
    return s;
}

TEST(MouseReports, EveryModeAndModifier)
{
    // The plain encoding adds 32 to each value: modifiers 28 at column 80, row 24 give 60, 112,
    // 56. Its release adds 3 for the button, hence 63; Sgr keeps the button and ends in "m"
    // instead.
    constexpr uint16_t X10 = MouseTrackX10, Normal = MouseTrackNormal, Sgr = MouseEncodeSgr,
                       Urxvt = MouseEncodeUrxvt;
    const struct {
        uint16_t mode;
        int m, column, row;
        std::string press, release;
    } cases[] = {
        {Normal, 0, 1, 1, ESC "[M" + bytes({32, 33, 33}), ESC "[M" + bytes({35, 33, 33})},
        {Normal, 28, 80, 24, ESC "[M" + bytes({60, 112, 56}), ESC "[M" + bytes({63, 112, 56})},
        {Normal | Sgr, 16, 10, 5, ESC "[<16;10;5M", ESC "[<16;10;5m"},
        {Normal | Sgr, 0, 80, 24, ESC "[<0;80;24M", ESC "[<0;80;24m"},
        {Normal | Urxvt, 12, 80, 24, ESC "[44;80;24M", ESC "[47;80;24M"},
        {Normal | Urxvt, 0, 1, 1, ESC "[32;1;1M", ESC "[35;1;1M"},
        // X10 compatibility mode: no modifiers in the press, no release in any encoding
        {X10, 4, 1, 1, ESC "[M " + bytes({33, 33}), ""},
        {X10 | Sgr, 28, 3, 4, ESC "[<0;3;4M", ""},
        {X10 | Urxvt, 8, 80, 24, ESC "[32;80;24M", ""},
        // an encoding without tracking, or nothing at all
        {Sgr, 0, 1, 1, "", ""},
        {Urxvt, 0, 1, 1, "", ""},
        {0, 0, 1, 1, "", ""},
    };
    for (const auto& c : cases) {
        // std::hex stays in force on the stream, so std::dec must come before the modifier value.
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode << " m " << std::dec << c.m);
        EXPECT_EQ(pressReport(c.mode, c.m, c.column, c.row), c.press);
        EXPECT_EQ(releaseReport(c.mode, c.m, c.column, c.row), c.release);
    }

    EXPECT_EQ(mouseModifierValue(false, false, false), 0);
    EXPECT_EQ(mouseModifierValue(true, false, false), 4);
    EXPECT_EQ(mouseModifierValue(false, true, false), 8);
    EXPECT_EQ(mouseModifierValue(false, false, true), 16);
    EXPECT_EQ(mouseModifierValue(true, true, true), 28);
}

TEST(MouseReports, Wheel)
{
    // Only the sign of the delta counts, not its size: 120 and 1 each give one sequence. The flag
    // turns up and down into left and right, and zero sends nothing.
    EXPECT_EQ(wheelReport(120, false), ESC "[A");
    EXPECT_EQ(wheelReport(-1, false), ESC "[B");
    EXPECT_EQ(wheelReport(1, true), ESC "[D");
    EXPECT_EQ(wheelReport(-960, true), ESC "[C");
    EXPECT_EQ(wheelReport(0, false), "");
    EXPECT_EQ(wheelReport(0, true), "");
}

// With the cursor keys in application mode the wheel sends what they send.
TEST(MouseReports, WheelWithApplicationCursorKeys)
{
    const struct {
        int delta;
        bool shift;
        Qt::Key key;
    } cases[] = {{120, false, Qt::Key_Up}, {-1, false, Qt::Key_Down}, {1, true, Qt::Key_Left}, {-960, true, Qt::Key_Right}};
    for (bool application : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.delta) + (c.shift ? " shift" : "") + (application ? " application" : ""));
            EXPECT_EQ(wheelReport(c.delta, c.shift, application),
                      keyDownText(c.key, Qt::NoModifier, KeyModes{application, false}).text);
        }
    EXPECT_EQ(wheelReport(0, false, true), "");
}

TEST(MouseReports, CellOfAPointer)
{
    // Cells are 10 by 19 pixels, so x = 95 lies in column 10. Points beyond the last column or row
    // are not clamped: 800, 456 gives 81, 25.
    const struct {
        double x, y;
        int moveColumn, moveRow, clickColumn, clickRow;
    } cases[] = {
        {0, 0, 1, 1, 1, 1},
        {9.99, 18.99, 1, 1, 1, 1},
        {10, 19, 2, 2, 2, 2},
        {95, 80, 10, 5, 10, 5},
        {799, 455, 80, 24, 80, 24},
        {800, 456, 81, 25, 81, 25},
        {805, 50, 81, 3, 81, 3},
        // left of and above the screen the two roundings differ
        {-5, -5, 0, 0, 1, 1},
        {-15, -20, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(moveCell(c.x, c.y, 10, 19), (CellPosition{c.moveColumn, c.moveRow}));
        EXPECT_EQ(clickCell(c.x, c.y, 10, 19), (CellPosition{c.clickColumn, c.clickRow}));
    }
}

} // namespace
