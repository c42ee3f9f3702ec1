#include "utilities/copyviewtext.h"

#include "vt/testterminal.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

TEST(CopyView, BlankScreenGivesTwentyFourEmptyLines)
{
    TestTerminal terminal;
    EXPECT_EQ(copyViewText(terminal.screen()), QString(23, QChar(u'\n')));
}

TEST(CopyView, RowsLoseTrailingBlanksAndKeepTheirShape)
{
    TestTerminal terminal;
    std::string full;
    for (int i = 0; i < 80; ++i)
        full += char('0' + i % 10);
    // Row 1 ends in blanks, row 2 is blank, row 3 fills all 80 columns, row 24 is the last.
    terminal.feed("hello  world   \r\n\r\n" + full + "\x1b[24;1H  last");
    // Tabs leave blanks that count inside a row and go with the trailing ones at its end.
    terminal.feed("\x1b[4;1H\ta\tb\t");
    const Screen& screen = terminal.screen();

    QStringList lines = copyViewText(screen).split(QChar(u'\n'));
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[0], "hello  world");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], QString::fromLatin1(full.c_str()));
    EXPECT_EQ(lines[2].size(), 80);
    EXPECT_EQ(lines[3], "        a       b");
    for (int row = 4; row < 23; ++row)
        EXPECT_EQ(lines[row], "") << row;
    EXPECT_EQ(lines[23], "  last");
}

TEST(CopyView, BytesPastAsciiCopyAsTheGlyphsDrawn)
{
    TestTerminal terminal;
    terminal.feed("\xb0\x7f\xfex\r\nab\xff\r\n\x9c\xe3\xf8");
    const QStringList lines = copyViewText(terminal.screen()).split(QChar(u'\n'));
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[0], QString::fromUtf8("░⌂▪x"));
    EXPECT_EQ(lines[1], QString::fromUtf8("ab ")); // the no-break space is a glyph, not a blank
    EXPECT_EQ(lines[2], QString::fromUtf8("£π°"));
}

// A box drawn with the DEC line-drawing set copies as a box; the set's blank (_) is a
// blank at the end of a row like any other.
TEST(CopyView, LineDrawingCopiesAsBoxDrawing)
{
    TestTerminal terminal;
    terminal.feed("\x1b(0lqqk\r\nx  x__\r\nmqqj\x1b(B\r\n\x1b)0\x0e`afgtuvwnyz{}~\x0f|");
    const QStringList lines = copyViewText(terminal.screen()).split(QChar(u'\n'));
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[0], QString::fromUtf8("┌──┐"));
    EXPECT_EQ(lines[1], QString::fromUtf8("│  │"));
    EXPECT_EQ(lines[2], QString::fromUtf8("└──┘"));
    EXPECT_EQ(lines[3], QString::fromUtf8("♦▒°±├┤┴┬┼≤≥π£·|"));
}

} // namespace
