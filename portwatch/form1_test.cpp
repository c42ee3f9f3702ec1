#include "form1.h"

#include "faketree.h"
#include "ports.h"
#include "watcher.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>

#include <sys/inotify.h>

#include <chrono>
#include <thread>

namespace {

using Names = std::vector<std::string>;

class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeviceEventHead.store(0);
        DeviceEventTail.store(0);
        DeviceEventsLost.store(false);
        char pattern[] = "/tmp/portwatch-watch-XXXXXX";
        WatchDir = mkdtemp(pattern);
        Tree.AddUsbSerial("ttyUSB0");
        Tree.AddCdcAcm("ttyACM0");
        Tree.AddVirtual("tty1");
        Form = std::make_unique<TForm1>(Tree.SysRoot(), Tree.DevRoot(), WatchDir);
    }
    void TearDown() override
    {
        Form.reset();   // stops its watcher before the ring is reset again
        std::filesystem::remove_all(WatchDir);
    }

    // Feeds one event as the watcher would (no watcher runs in these tests
    // unless the form was activated, so this thread is the ring's writer).
    void Event(uint32_t mask, const std::string& name) { PushDeviceEvent(mask, name); }

    // The memo's text as it shows, and the invariants every update keeps.
    std::string Text()
    {
        const QString text = Form->Memo1->toPlainText();
        EXPECT_FALSE(text.endsWith('\n'));
        const QTextCursor caret = Form->Memo1->textCursor();
        EXPECT_FALSE(caret.hasSelection());
        EXPECT_EQ(caret.position(), text.size());
        return text.toStdString();
    }

    FakeTtyTree Tree;
    std::string WatchDir;
    std::unique_ptr<TForm1> Form;
};

TEST_F(Window, ComponentsAsTheUserSeesThem)
{
    TForm1& f = *Form;
    EXPECT_EQ(f.windowTitle(), "devices :");
    const Qt::WindowFlags flags = f.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                          | Qt::WindowSystemMenuHint));

    EXPECT_EQ(f.Memo1->geometry(), QRect(16, 16, 150, 78));
    EXPECT_TRUE(f.Memo1->isReadOnly());
    EXPECT_EQ(f.Memo1->font().pixelSize(), 16);
    EXPECT_EQ(f.Memo1->palette().color(QPalette::Base), QColor(217, 217, 217));
    EXPECT_EQ(f.Memo1->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(f.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(f.Panel1->geometry(), QRect(16, 16, 150, 1));
    EXPECT_EQ(f.Panel1->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_EQ(f.Timer1->interval(), 100);
    EXPECT_FALSE(f.Timer1->isActive());
    QStringList entries;
    for (QAction* action : f.PopupMenu1->actions())
        entries << action->text();
    EXPECT_EQ(entries, QStringList({"clear list", "scan ports", "exit"}));
    EXPECT_EQ(f.Memo1->toPlainText().split('\n').size(), 10);   // placeholders until activation
    EXPECT_TRUE(f.Memo1->toPlainText().startsWith("ttyDEV0\nttyDEV1"));
}

TEST_F(Window, FirstActivationListsFreezesAndStartsOnce)
{
    Form->show();
    Form->FormActivate();
    EXPECT_EQ(Text(), "ttyACM0\nttyUSB0");
    const QSize size = Form->size();
    EXPECT_EQ(Form->minimumSize(), size);
    EXPECT_EQ(Form->maximumSize(), size);
    EXPECT_TRUE(Form->Timer1->isActive());
    ASSERT_TRUE(Form->CheckThread);

    Form->MenuItem1Click();
    Form->FormActivate();   // a later activation changes nothing
    EXPECT_EQ(Text(), "");

    // The watcher it started reports the watched directory.
    Form->CheckThread->WaitUntilWatching();
    Tree.AddUsbSerial("ttyUSB5");
    std::ofstream(WatchDir + "/ttyUSB5").put('x');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (Text() != "ttyUSB5" && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(Text(), "ttyUSB5");
}

TEST_F(Window, EventsEditTheListAndScanSortsIt)
{
    Form->MenuItem2Click();
    EXPECT_EQ(Text(), "ttyACM0\nttyUSB0");

    // A new port goes to the bottom even where it would sort earlier.
    Tree.AddCdcAcm("ttyACM1");
    Event(IN_CREATE, "ttyACM1");
    Form->Timer1Timer();
    EXPECT_EQ(Text(), "ttyACM0\nttyUSB0\nttyACM1");
    Form->MenuItem2Click();
    EXPECT_EQ(Text(), "ttyACM0\nttyACM1\nttyUSB0");

    // Created again: moves to the bottom. Several events in one tick.
    Event(IN_DELETE, "ttyACM0");
    Event(IN_CREATE, "ttyACM0");
    Form->Timer1Timer();
    EXPECT_EQ(Text(), "ttyACM1\nttyUSB0\nttyACM0");

    // A tty that is no port removes a line of its name and adds nothing.
    Tree.Remove("ttyUSB0");
    Tree.AddVirtual("ttyUSB0");
    Event(IN_CREATE, "ttyUSB0");
    Event(IN_CREATE | IN_ISDIR, "ttyDIR");
    Event(IN_DELETE, "ttyACM1");
    Form->Timer1Timer();
    EXPECT_EQ(Text(), "ttyACM0");
    EXPECT_EQ(DeviceEventTail.load(), DeviceEventHead.load());

    // Pulling out the only port.
    Tree.Remove("ttyACM0");
    Event(IN_DELETE, "ttyACM0");
    Form->Timer1Timer();
    EXPECT_EQ(Text(), "no serial ports found");

    // Plugging one in replaces the notice.
    Tree.AddUsbSerial("ttyUSB3");
    Event(IN_CREATE, "ttyUSB3");
    Form->Timer1Timer();
    EXPECT_EQ(Text(), "ttyUSB3");
}

TEST_F(Window, ClearedListShowsNoticeAfterAnyEvent)
{
    Form->MenuItem2Click();
    Form->MenuItem1Click();
    EXPECT_EQ(Form->Memo1->toPlainText(), "");
    Form->Timer1Timer();   // nothing waiting: stays empty
    EXPECT_EQ(Form->Memo1->toPlainText(), "");
    Event(IN_CREATE, "tty7");
    Form->Timer1Timer();
    EXPECT_EQ(Text(), "no serial ports found");
}

TEST_F(Window, LostEventsRebuildTheWholeList)
{
    Form->MenuItem1Click();
    for (int i = 0; i < 25; ++i)
        Event(IN_CREATE, "ttyUSB0");   // 19 fit, the rest are dropped
    EXPECT_TRUE(DeviceEventsLost.load());
    Tree.AddUsbSerial("ttyUSB10");
    Tree.AddUsbSerial("ttyUSB2");
    Form->Timer1Timer();
    EXPECT_EQ(Text(), "ttyACM0\nttyUSB0\nttyUSB2\nttyUSB10");
    EXPECT_FALSE(DeviceEventsLost.load());
    EXPECT_EQ(DeviceEventTail.load(), DeviceEventHead.load());

    // The ring works normally afterwards.
    Event(IN_DELETE, "ttyUSB2");
    Form->Timer1Timer();
    EXPECT_EQ(Text(), "ttyACM0\nttyUSB0\nttyUSB10");
}

TEST_F(Window, LinesAreCentred)
{
    Form->MenuItem2Click();
    EXPECT_EQ(Form->Memo1->document()->defaultTextOption().alignment(), Qt::AlignHCenter);
    // Drawn centred: the first line's ink sits in the middle of the memo.
    Form->show();
    QApplication::processEvents();
    const QImage image = Form->Memo1->viewport()->grab().toImage();
    int left = image.width();
    int right = -1;
    for (int y = 0; y < 20 && y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 100) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, 0) << "no text drawn";
    const int middle = image.width() / 2;
    EXPECT_NEAR((left + right) / 2, middle, 4) << "ink from " << left << " to " << right;
}

}  // namespace
