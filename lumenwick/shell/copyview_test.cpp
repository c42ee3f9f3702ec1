// The copy view on its own: what opening and closing it does, and which keys close it.
#include "shell/copyview.h"

#include "shell/testsupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QAction>
#include <QDateTime>
#include <QtTest/QTest>
#include <QTextBlock>
#include <QScrollBar>
#include <QLineEdit>
#include <QLabel>

namespace {

class CopyViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen.resize(800, 456);
        screen.show();
        QCoreApplication::processEvents();
    }
    void open() { view.open(QStringLiteral("first\nsecond"), font, QSize(800, 456)); }

    QWidget screen;
    CopyView view{&screen};
    QFont font{QStringLiteral("Monospace")};
};

TEST_F(CopyViewTest, OpensOverTheScreenAndClosesAsItWas)
{
    EXPECT_FALSE(view.isOpen());
    EXPECT_TRUE(view.isHidden());
    EXPECT_FALSE(view.isEnabled());
    const QSize closedSize = view.size();
    EXPECT_EQ(closedSize, QSize(94, 90));

    font.setBold(true);
    font.setItalic(true);
    font.setUnderline(true);
    open();
    EXPECT_TRUE(view.isOpen());
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(view.isEnabled());
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_EQ(view.geometry(), QRect(0, 0, 800, 456));
    EXPECT_EQ(view.toPlainText(), "first\nsecond");
    EXPECT_EQ(view.font().family(), font.family());
    EXPECT_FALSE(view.font().bold());
    EXPECT_FALSE(view.font().italic());
    EXPECT_FALSE(view.font().underline());
    EXPECT_EQ(view.palette().color(QPalette::Base), QColor(192, 192, 192));
    EXPECT_EQ(view.palette().color(QPalette::Text), QColor(Qt::black));

    // Its own keys select and copy.
    QGuiApplication::clipboard()->clear();
    typeKey(&view, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    typeKey(&view, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first\nsecond");

    QSignalSpy closed(&view, &CopyView::closed);
    view.close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(view.isOpen());
    EXPECT_TRUE(view.isHidden());
    EXPECT_FALSE(view.isEnabled());
    EXPECT_EQ(view.size(), closedSize);
    EXPECT_TRUE(view.toPlainText().isEmpty());
}

// Return or Escape closes the view when it comes up, if it went down while the view was
// open: the Return that chose it in the menu comes up after it opened and does not.
TEST_F(CopyViewTest, ReturnOrEscapePressedWhileOpenCloseItOnRelease)
{
    struct Case {
        const char* what;
        bool pressFirst;
        int press, release;
        bool closes;
    } cases[] = {
        {"Return", true, Qt::Key_Return, Qt::Key_Return, true},
        {"Escape", true, Qt::Key_Escape, Qt::Key_Escape, true},
        {"keypad Enter", true, Qt::Key_Enter, Qt::Key_Enter, true},
        {"a Return pressed before it opened", false, 0, Qt::Key_Return, false},
        {"Space", true, Qt::Key_Space, Qt::Key_Space, false},
        {"a press of another key, then Return's release", true, Qt::Key_A, Qt::Key_Return, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        QSignalSpy closed(&view, &CopyView::closed);
        if (c.pressFirst) {
            view.keyPressed(c.press);
            EXPECT_TRUE(view.isOpen()) << "a press alone does not close";
        }
        view.keyReleased(c.release);
        EXPECT_EQ(!view.isOpen(), c.closes);
        EXPECT_EQ(closed.count(), c.closes ? 1 : 0);
        if (view.isOpen())
            view.close();
    }

    // The same through the view's own key events, an auto-repeat's release included.
    open();
    pressKey(&view, Qt::Key_Escape);
    releaseKey(&view, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    EXPECT_TRUE(view.isOpen()) << "a repeat's release is no release";
    releaseKey(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isOpen());

    // Closed, the keys do nothing to it.
    view.keyPressed(Qt::Key_Return);
    open();
    view.keyReleased(Qt::Key_Return);
    EXPECT_TRUE(view.isOpen()) << "a press from before it opened counted";
}

// The history above the screen's lines: the view opens on its last lines, and scrolling
// up shows the rest; Ctrl+A takes everything.
TEST_F(CopyViewTest, OpensOnTheLastLinesWithTheHistoryAbove)
{
    std::vector<CopyLine> lines;
    for (int i = 1; i <= 124; ++i)
        lines.push_back({QStringLiteral("line %1").arg(i), 0});
    view.open(lines, font, QSize(800, 456));
    QScrollBar* bar = view.verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0) << "history to scroll to";
    EXPECT_EQ(bar->value(), bar->maximum()) << "opened on its last lines";
    EXPECT_EQ(view.cursorForPosition(QPoint(5, view.viewport()->height() - 3)).block().text(), "line 124");
    typeKey(&view, Qt::Key_PageUp);
    EXPECT_LT(bar->value(), bar->maximum()) << "Page Up shows the history";
    typeKey(&view, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    EXPECT_EQ(view.textCursor().selectedText().count(QChar::ParagraphSeparator), 123) << "everything selected";
}

// Ctrl+F opens the find field; Enter or F3 selects the next match and brings it into view,
// with Shift the previous one, going round the ends; Escape leaves the field, not the view.
TEST_F(CopyViewTest, FindSelectsTheMatchesInTurnAndScrollsToThem)
{
    std::vector<CopyLine> lines;
    for (int i = 1; i <= 200; ++i)
        lines.push_back({i % 50 == 7 ? QStringLiteral("panic at %1").arg(i) : QStringLiteral("boot %1").arg(i), 0});
    view.open(lines, font, QSize(800, 456));
    typeKey(&view, Qt::Key_F, Qt::ControlModifier, QStringLiteral("\x06"));
    QLineEdit* find = view.findField();
    ASSERT_TRUE(find->isVisible());
    ASSERT_TRUE(find->hasFocus());
    QTest::keyClicks(find, QStringLiteral("panic"));
    auto matchedLine = [&] { return view.textCursor().block().text(); };
    // From the end (the view opened there): round to the first.
    typeKey(find, Qt::Key_Return);
    EXPECT_EQ(view.textCursor().selectedText(), "panic");
    EXPECT_EQ(matchedLine(), "panic at 7");
    EXPECT_TRUE(view.viewport()->rect().intersects(view.cursorRect())) << "scrolled to the match";
    typeKey(find, Qt::Key_F3);
    EXPECT_EQ(matchedLine(), "panic at 57");
    typeKey(find, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(matchedLine(), "panic at 7");
    typeKey(find, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(matchedLine(), "panic at 157") << "round the start to the last";
    EXPECT_FALSE(view.findNext(QStringLiteral("nowhere"), false));
    typeKey(find, Qt::Key_Escape);
    EXPECT_FALSE(find->isVisible());
    EXPECT_TRUE(view.isOpen()) << "Escape in the field leaves the field only";
    EXPECT_TRUE(view.hasFocus());
}

// The times: each completed line's at its start, local time to the millisecond; the lines
// not completed yet have none; copying takes what is shown.
TEST_F(CopyViewTest, EachLinesTimeShownOnRequest)
{
    const QDateTime at(QDate(2026, 12, 15), QTime(14, 30, 5, 42));
    std::vector<CopyLine> lines = {{"kept", at.toMSecsSinceEpoch()},
                                   {"last line", at.toMSecsSinceEpoch() + 1001},
                                   {"not yet complete", 0}};
    view.open(lines, font, QSize(800, 456));
    EXPECT_EQ(view.toPlainText(), "kept\nlast line\nnot yet complete");
    view.timesAction()->setChecked(true);
    EXPECT_EQ(view.toPlainText(), "14:30:05.042 kept\n14:30:06.043 last line\nnot yet complete");
    typeKey(&view, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    typeKey(&view, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "14:30:05.042 kept\n14:30:06.043 last line\nnot yet complete");
    view.timesAction()->setChecked(false);
    EXPECT_EQ(view.toPlainText(), "kept\nlast line\nnot yet complete");

    // A line longer than the view, with its time before it, is not cut: the view scrolls
    // sideways to its end.
    const QString wide(200, QChar(u'w'));
    view.open({{wide, at.toMSecsSinceEpoch()}}, font, QSize(800, 456));
    view.timesAction()->setChecked(true);
    QCoreApplication::processEvents();
    QScrollBar* sideways = view.horizontalScrollBar();
    EXPECT_GT(sideways->maximum(), 0);
    sideways->setValue(sideways->maximum());
    EXPECT_EQ(view.cursorForPosition(QPoint(view.viewport()->width() - 2, 3)).positionInBlock(), 13 + 200);
    view.timesAction()->setChecked(false);
}

// Page Up and Page Down move a page from where the view is, also after the wheel or the
// scroll bar moved it; a find with no match leaves the view where it is and says so in
// the find field, until the text is changed.
TEST_F(CopyViewTest, KeysAndFindsGoFromWhereTheViewIs)
{
    std::vector<CopyLine> lines;
    for (int i = 1; i <= 400; ++i)
        lines.push_back({QStringLiteral("line %1").arg(i), 0});
    view.open(lines, font, QSize(800, 456));
    QScrollBar* bar = view.verticalScrollBar();
    const int page = bar->pageStep();
    auto topLine = [&] { return view.cursorForPosition(QPoint(5, 3)).block().blockNumber() + 1; };

    typeKey(&view, Qt::Key_PageUp);
    const int afterOnePage = bar->value();
    EXPECT_GT(afterOnePage, bar->maximum() - 2 * page) << "one page up from the end, not the top";

    bar->setValue(bar->maximum() / 2); // as the wheel or the scroll bar leave it
    const int middleTop = topLine();
    typeKey(&view, Qt::Key_PageUp);
    EXPECT_LT(topLine(), middleTop);
    EXPECT_GT(topLine(), middleTop - 2 * page) << "a page from the middle";
    bar->setValue(bar->maximum() / 2);
    typeKey(&view, Qt::Key_PageDown);
    EXPECT_GT(topLine(), middleTop);
    EXPECT_LT(topLine(), middleTop + 2 * page);

    // No match: the view and the selection stay, and the field says "not found".
    typeKey(&view, Qt::Key_F, Qt::ControlModifier, QStringLiteral("\x06"));
    QLineEdit* find = view.findField();
    bar->setValue(bar->maximum() / 3);
    const int before = bar->value();
    QTest::keyClicks(find, QStringLiteral("nowhere"));
    typeKey(find, Qt::Key_Return);
    EXPECT_EQ(bar->value(), before);
    EXPECT_TRUE(view.findResult()->isVisible());
    EXPECT_EQ(view.findResult()->text(), "not found");
    QTest::keyClick(find, Qt::Key_Backspace);
    EXPECT_FALSE(view.findResult()->isVisible()) << "changing the text takes it away";
    // A match found from where the view is: the next one below its top.
    find->setText(QStringLiteral("line 3"));
    typeKey(find, Qt::Key_Return);
    EXPECT_FALSE(view.findResult()->isVisible());
    const int matched = view.textCursor().block().blockNumber() + 1;
    EXPECT_GE(matched, 130) << "not the first match of the whole text, line 3";
}

} // namespace
