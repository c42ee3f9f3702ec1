#include "vt/mouse.h"

#include "serial/serial.h"
#include "shell/terminal.h"
#include "shell/testsupport.h"
#include "utilities/paste.h"
#include "vt/keyboard.h"
#include "serial/testpty.h"
#include "vt/screen.h"
#include "vt/vtinterp.h"

#include <gtest/gtest.h>

#include <string>

#define ESC "\033"

namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += char(uint8_t(v));
    return s;
}

TEST(MouseReports, EveryModeAndModifier)
{
    struct TCase {
        uint16_t mode;
        int m, column, row;
        std::string press, release;
    };
    const TCase cases[] = {
        {0x0010, 0, 1, 1, ESC "[M" + Bytes({32, 33, 33}), ESC "[M" + Bytes({35, 33, 33})},
        {0x0010, 28, 80, 24, ESC "[M" + Bytes({60, 112, 56}), ESC "[M" + Bytes({63, 112, 56})},
        {0x0110, 16, 10, 5, ESC "[<16;10;5M", ESC "[<16;10;5m"},
        {0x0110, 0, 80, 24, ESC "[<0;80;24M", ESC "[<0;80;24m"},
        {0x1010, 12, 80, 24, ESC "[44;80;24M", ESC "[47;80;24M"},
        {0x1010, 0, 1, 1, ESC "[32;1;1M", ESC "[35;1;1M"},
        // X10 compatibility mode: no modifiers in the press, no release in any encoding
        {0x0001, 4, 1, 1, ESC "[M " + Bytes({33, 33}), ""},
        {0x0101, 28, 3, 4, ESC "[<0;3;4M", ""},
        {0x1001, 8, 80, 24, ESC "[32;80;24M", ""},
        // an encoding without tracking, or nothing at all
        {0x0100, 0, 1, 1, "", ""},
        {0x1000, 0, 1, 1, "", ""},
        {0x0000, 0, 1, 1, "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode << " m " << std::dec << c.m);
        EXPECT_EQ(PressReport(c.mode, c.m, c.column, c.row), c.press);
        EXPECT_EQ(ReleaseReport(c.mode, c.m, c.column, c.row), c.release);
    }

    EXPECT_EQ(ModifierValue(false, false, false), 0);
    EXPECT_EQ(ModifierValue(true, false, false), 4);
    EXPECT_EQ(ModifierValue(false, true, false), 8);
    EXPECT_EQ(ModifierValue(false, false, true), 16);
    EXPECT_EQ(ModifierValue(true, true, true), 28);
}

TEST(MouseReports, Wheel)
{
    EXPECT_EQ(WheelReport(120, false), ESC "[A");
    EXPECT_EQ(WheelReport(-1, false), ESC "[B");
    EXPECT_EQ(WheelReport(1, true), ESC "[D");
    EXPECT_EQ(WheelReport(-960, true), ESC "[C");
    EXPECT_EQ(WheelReport(0, false), "");
    EXPECT_EQ(WheelReport(0, true), "");
}

TEST(MouseReports, CellOfAPointer)
{
    struct TCase {
        double x, y;
        int moveColumn, moveRow, clickColumn, clickRow;
    };
    const TCase cases[] = {
        {0, 0, 1, 1, 1, 1},
        {9.99, 18.99, 1, 1, 1, 1},
        {10, 19, 2, 2, 2, 2},
        {799, 455, 80, 24, 80, 24},
        {800, 456, 81, 25, 81, 25},
        // left of and above the panel the two roundings differ
        {-5, -5, 0, 0, 1, 1},
        {-15, -20, 0, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        TMouseCell move = MoveCell(c.x, c.y, 10, 19);
        TMouseCell click = ClickCell(c.x, c.y, 10, 19);
        EXPECT_EQ(move.Column, c.moveColumn);
        EXPECT_EQ(move.Row, c.moveRow);
        EXPECT_EQ(click.Column, c.clickColumn);
        EXPECT_EQ(click.Row, c.clickRow);
    }
}

class MouseTest : public ::testing::Test {
protected:
    TPtyLink link;
    void SetUp() override
    {
        ResetHeadlessTerminal();
        ASSERT_TRUE(link.Connect());
    }
    void TearDown() override { ResetProgramState(); }
};

TEST_F(MouseTest, PressAndReleaseReachTheDevice)
{
    EXPECT_EQ(MouseCell.Column, -1);
    EXPECT_EQ(MouseCell.Row, -1);

    MouseMode = 0x0010;
    MousePressed(SenderPanel, "Panel1", 0, 0, true, false, false, false);
    MouseReleased(SenderPanel, "Panel1", 5, 5, true, false, false, false);
    EXPECT_EQ(link.Received(), ESC "[M" + Bytes({32, 33, 33}) + ESC "[M" + Bytes({35, 33, 33}));
    EXPECT_EQ(MouseCell.Column, 1);
    EXPECT_EQ(MouseCell.Row, 1);

    MouseMode = 0x0110;
    MousePressed(SenderPanel, "Panel1", 95, 80, true, false, false, true);
    EXPECT_EQ(link.Received(), ESC "[<16;10;5M");

    // A press on the marker is the cursor's cell; a pending wrap reports column 80.
    CursorTo(1, 3);
    for (int i = 0; i < 80; ++i)
        PutChar('x');
    ASSERT_EQ(Cursor.Column, 81);
    MousePressed(SenderCursorMarker, "VTcursor", 3, 3, true, false, false, false);
    EXPECT_EQ(link.Received(), ESC "[<0;80;3M");
}

TEST_F(MouseTest, WhatIsNeverReported)
{
    MouseMode = 0x0010;
    MousePressed(SenderPanel, "Panel1", 50, 50, false, false, false, false); // right or middle button
    EXPECT_EQ(MouseCell.Column, -1);

    MousePressed(SenderPanel, "Panel1", 805, 50, true, false, false, false); // column 81
    EXPECT_EQ(MouseCell.Column, 81);

    MouseMode = 0x0100; // an encoding but no tracking
    MouseReleased(SenderPanel, "Panel1", 15, 20, true, false, false, false);
    EXPECT_EQ(MouseCell.Column, 2);
    EXPECT_EQ(MouseCell.Row, 2);

    MouseMode = 0x0001;
    MouseReleased(SenderPanel, "Panel1", 25, 20, true, true, false, false); // X10: no release
    EXPECT_EQ(MouseCell.Column, 3);

    MouseMode = 0x0010;
    PastePos = 1;
    MousePressed(SenderPanel, "Panel1", 35, 20, true, false, false, false);
    MouseWheeled(120, false);
    EXPECT_EQ(MouseCell.Column, 3); // stopped before the cell was taken
    PastePos = 0;

    EXPECT_EQ(link.Received(), "");

    SerialClose();
    MousePressed(SenderPanel, "Panel1", 35, 20, true, false, false, false);
    MouseWheeled(120, false);
    EXPECT_EQ(MouseCell.Column, 3);
}

TEST_F(MouseTest, UnknownSenderKeepsTheCell)
{
    MouseMoved(SenderPanel, "Panel1", 45, 40);
    EXPECT_EQ(MouseCell.Column, 5);
    EXPECT_EQ(MouseCell.Row, 3);

    MouseMode = 0x1010;
    testing::internal::CaptureStdout();
    MouseMoved(SenderOther, "Label3", 700, 400);
    MousePressed(SenderOther, "Label3", 700, 400, true, true, true, false);
    MouseReleased(SenderOther, "Label3", 700, 400, true, false, false, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "unexpected mouse move event from Label3\n"
              "unexpected mouse down event from Label3\n"
              "unexpected mouse up event from Label3\n");
    EXPECT_EQ(MouseCell.Column, 5);
    EXPECT_EQ(MouseCell.Row, 3);
    EXPECT_EQ(link.Received(), ESC "[44;5;3M" ESC "[35;5;3M");
}

TEST_F(MouseTest, MovesReportNothing)
{
    MouseMode = 0x0010;
    MouseMoved(SenderPanel, "Panel1", 120, 60);
    EXPECT_EQ(MouseCell.Column, 13);
    EXPECT_EQ(MouseCell.Row, 4);
    SerialClose();
    MouseMoved(SenderPanel, "Panel1", -5, -5); // moves count while offline too
    EXPECT_EQ(MouseCell.Column, 0);
    EXPECT_EQ(MouseCell.Row, 0);
    EXPECT_EQ(link.Received(), "");
}

TEST_F(MouseTest, WheelSendsCursorKeysWithoutReporting)
{
    ASSERT_EQ(MouseMode, 0);
    MouseWheeled(120, false);
    MouseWheeled(-120, true);
    MouseWheeled(0, false);
    EXPECT_EQ(link.Received(), ESC "[A" ESC "[C");
}

} // namespace
