#include "utilities/copyviewtext.h"

#include "vt/history.h"
#include "vt/testterminal.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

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

// The copy view's lines: a line the autowrap continued is one line, blanks at the wrap
// included, in the history and on the screen alike, across the two; a line broken by its
// own CR LF at the last column stays two.
TEST(CopyViewLines, WrappedRowsAreOneLine)
{
    History history;
    TestTerminal terminal;
    terminal.screen().setHistory(&history);
    std::string long134;
    for (int i = 0; i < 134; ++i)
        long134 += char('a' + i % 26);
    long134[79] = ' '; // a blank just at the wrap
    std::string exact80(80, 'x');
    terminal.feed(long134 + "\r\n" + exact80 + "\r\nshort\r\n");
    auto find = [](const std::vector<CopyLine>& lines, const QString& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const CopyLine& l) { return l.text == text; });
    };
    std::vector<CopyLine> lines = copyViewLines(terminal.screen(), history);
    EXPECT_EQ(find(lines, QString::fromLatin1(long134.c_str())), 1) << "on the screen";
    EXPECT_EQ(find(lines, QString::fromLatin1(exact80.c_str())), 1) << "80 characters and a CR LF: one line";
    EXPECT_EQ(lines.size(), size_t(ScreenRows - 1)) << "the three lines took four rows";

    // Scrolled up until the long line's first row is in the history and its second on
    // the screen, then both in the history.
    for (const int more : {20, 1, 30}) {
        for (int i = 0; i < more; ++i)
            terminal.feed("next\r\n");
        lines = copyViewLines(terminal.screen(), history);
        EXPECT_EQ(find(lines, QString::fromLatin1(long134.c_str())), 1) << history.size() << " rows in the history";
        EXPECT_EQ(find(lines, QString::fromLatin1(long134.substr(0, 80).c_str())), 0);
    }

    // A row cleared to its end no longer runs on.
    terminal.feed("\x1b[2J\x1b[H" + long134 + "\x1b[1;5H\x1b[K");
    lines = copyViewLines(terminal.screen(), history);
    EXPECT_EQ(lines[lines.size() - ScreenRows].text, QString::fromLatin1(long134.substr(0, 4).c_str()));
}

// A marker line stands after what was received before it: after the cursor's row when
// the cursor stands past its start, before it otherwise, and it goes to the history with
// the rows around it.
TEST(CopyViewLines, MarkersStandWhereTheyWereAdded)
{
    History history;
    TestTerminal terminal;
    terminal.screen().setHistory(&history);
    const std::string marker = "\u2500\u2500 /dev/ttyUSB0 connected at 12:00:00 \u2500\u2500";
    // Each line's text, a marker's with its own time.
    auto texts = [&] {
        std::vector<std::string> out;
        for (const CopyLine& l : copyViewLines(terminal.screen(), history))
            out.push_back(l.text.toStdString() + (l.text.toStdString() == marker ? " @" + std::to_string(l.completedAt) : ""));
        while (!out.empty() && out.back().empty())
            out.pop_back();
        return out;
    };
    terminal.screen().addMarker(marker, 1);
    terminal.feed("boot\r\nprompt> ");
    terminal.screen().addMarker(marker, 2);
    terminal.feed("U-Boot\r\n");
    terminal.screen().addMarker(marker, 3);
    terminal.feed("login:");
    const std::vector<std::string> expected = {marker + " @1", "boot", "prompt> U-Boot", marker + " @2", marker + " @3",
                                               "login:"};
    EXPECT_EQ(texts(), expected);
    // Scrolled into the history and erased: the same lines in the same order.
    for (int i = 0; i < 30; ++i)
        terminal.feed("\r\n");
    terminal.feed("\x1b[2J");
    EXPECT_EQ(texts(), expected);
    // ED 3 takes them with the history.
    terminal.feed("\x1b[3J");
    EXPECT_TRUE(texts().empty());
}

// A marker that comes after a row the line runs on from (all blanks here) ends that line.
TEST(CopyViewLines, AMarkerAfterABlankWrappedRowEndsItsLine)
{
    History history;
    TestTerminal terminal;
    terminal.screen().setHistory(&history);
    terminal.feed(std::string(80, ' ') + "x\r");
    terminal.screen().addMarker("marker", 1);
    const std::vector<CopyLine> lines = copyViewLines(terminal.screen(), history);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "");
    EXPECT_EQ(lines[1].text, "marker");
    EXPECT_EQ(lines[2].text, "x");
}

} // namespace
