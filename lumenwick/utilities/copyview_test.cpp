#include "utilities/copyview.h"

#include "shell/rxring.h"
#include "shell/terminal.h"
#include "vt/screen.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

class CopyViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        TextLayer.Create(10, 19, DefaultScreenFont());
    }
    static void Feed(const std::string& bytes)
    {
        for (char c : bytes)
            ProcessByte(uint8_t(c));
    }
};

TEST_F(CopyViewTest, BlankScreenGivesTwentyFourEmptyLines)
{
    QString text = CopyViewText();
    EXPECT_EQ(text, QString(23, QChar(u'\n')));
}

TEST_F(CopyViewTest, RowsLoseTrailingBlanksAndKeepTheirShape)
{
    std::string full;
    for (int i = 0; i < 80; ++i)
        full += char('0' + i % 10);
    // Row 1 ends in blanks, row 2 is blank, row 3 fills all 80 columns, row 24 is the last.
    Feed("hello  world   \r\n\r\n" + full + "\x1b[24;1H  last");
    // A control byte in the middle of a row shows as a space; one at the end goes with the blanks.
    ScreenText[3][2] = 'a';
    ScreenText[3][3] = 0x01;
    ScreenText[3][4] = 'b';
    ScreenText[3][5] = 0x1b;

    QStringList lines = CopyViewText().split(QChar(u'\n'));
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[0], "hello  world");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], QString::fromLatin1(full.c_str()));
    EXPECT_EQ(lines[2].size(), 80);
    EXPECT_EQ(lines[3], "  a b");
    for (int row = 4; row < 23; ++row)
        EXPECT_EQ(lines[row], "") << row;
    EXPECT_EQ(lines[23], "  last");
}

TEST_F(CopyViewTest, HighBytesCopyAsTheCharactersTheScreenShows)
{
    ScreenText[0][0] = 0xB0;
    ScreenText[0][1] = 0x7F;
    QString line = CopyViewText().section(QChar(u'\n'), 0, 0);
    ASSERT_EQ(line.size(), 2);
    EXPECT_EQ(line[0], QChar(GlyphFor(0xB0)));
    EXPECT_EQ(line[1], QChar(char16_t(0x2302)));
}

} // namespace
