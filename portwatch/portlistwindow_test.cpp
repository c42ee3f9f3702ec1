#include "portlistwindow.h"

#include "devicewatcher.h"
#include "faketree.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QMenu>
#include <QPlainTextEdit>
#include <QHelpEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

#include <sys/inotify.h>

#include <chrono>
#include <fstream>
#include <functional>

namespace {

using namespace std::chrono_literals;

// Only there to fail a test that would otherwise hang.
constexpr auto HangGuard = 20s;

// Runs the event loop until done() holds.
bool processEventsUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + HangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void activate(QWidget& window)
{
    QEvent activation(QEvent::WindowActivate);
    QApplication::sendEvent(&window, &activation);
}

class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/portwatch-watch-XXXXXX";
        watchDir = mkdtemp(pattern);
        tree.addUsbSerial("ttyUSB0");
        tree.addCdcAcm("ttyACM0");
        tree.addVirtual("tty1");
        window = std::make_unique<PortListWindow>(tree.sysRoot(), tree.devRoot(), watchDir);
    }
    void TearDown() override
    {
        window.reset();   // stops its watcher before the directory goes
        std::filesystem::remove_all(watchDir);
    }

    // Hands the window one event as the watcher would. No watcher runs in
    // these tests unless the window was activated, so this thread is the
    // ring's only writer; the test then plays the watcher's wake-up call.
    void event(uint32_t mask, const std::string& name) { window->eventRing().push(mask, name); }

    // The list's text as it shows, and the invariants every update keeps.
    std::string text()
    {
        const QString shown = window->portList()->toPlainText();
        EXPECT_FALSE(shown.endsWith('\n'));
        const QTextCursor caret = window->portList()->textCursor();
        EXPECT_FALSE(caret.hasSelection());
        EXPECT_EQ(caret.position(), shown.size());
        return shown.toStdString();
    }

    FakeTtyTree tree;
    std::string watchDir;
    std::unique_ptr<PortListWindow> window;
};

TEST_F(Window, ComponentsAsTheUserSeesThem)
{
    PortListWindow& w = *window;
    EXPECT_EQ(w.windowTitle(), "devices :");
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                          | Qt::WindowSystemMenuHint));

    EXPECT_EQ(w.portList()->geometry(), QRect(16, 16, 150, 78));
    EXPECT_TRUE(w.portList()->isReadOnly());
    EXPECT_EQ(w.portList()->font().pixelSize(), 16);
    EXPECT_EQ(w.portList()->palette().color(QPalette::Base), QColor(217, 217, 217));
    EXPECT_EQ(w.portList()->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(w.portList()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(w.topEdge()->geometry(), QRect(16, 16, 150, 1));
    EXPECT_EQ(w.topEdge()->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_EQ(w.watcher(), nullptr);
    QStringList entries;
    for (QAction* action : w.contextMenu()->actions())
        entries << action->text();
    EXPECT_EQ(entries, QStringList({"clear list", "scan ports", "exit"}));
    EXPECT_EQ(w.contextMenu()->actions(),
              QList<QAction*>({w.clearListAction(), w.scanPortsAction(), w.exitAction()}));
    EXPECT_EQ(w.portList()->toPlainText().split('\n').size(), 10);   // placeholders until activation
    EXPECT_TRUE(w.portList()->toPlainText().startsWith("ttyDEV0\nttyDEV1"));
}

TEST_F(Window, FirstActivationListsFreezesAndStartsOnce)
{
    window->show();
    activate(*window);
    EXPECT_EQ(text(), "ttyACM0\nttyUSB0");
    const QSize size = window->size();
    EXPECT_EQ(window->minimumSize(), size);
    EXPECT_EQ(window->maximumSize(), size);
    DeviceWatcher* watcher = window->watcher();
    ASSERT_NE(watcher, nullptr);
    EXPECT_TRUE(watcher->isRunning());

    window->clearListAction()->trigger();
    activate(*window);   // a later activation changes nothing
    EXPECT_EQ(text(), "");
    EXPECT_EQ(window->watcher(), watcher);

    // The watcher it started reports the watched directory, and its wake-up
    // call alone brings the change to the list.
    watcher->waitUntilWatching();
    ASSERT_TRUE(watcher->isWatching());
    tree.addUsbSerial("ttyUSB5");
    std::ofstream(watchDir + "/ttyUSB5").put('x');
    EXPECT_TRUE(processEventsUntil([&] { return text() == "ttyUSB5"; })) << text();
}

// Nothing wakes an idle window: the list changes when the watcher calls, and
// no timer of the window or its parts runs in between.
TEST_F(Window, IdleWindowKeepsNoTimer)
{
    window->show();
    activate(*window);
    window->watcher()->waitUntilWatching();
    QApplication::processEvents();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_NE(dispatcher, nullptr);
    QList<QObject*> objects = window->findChildren<QObject*>();
    objects.prepend(window.get());
    for (QObject* object : objects) {
        EXPECT_TRUE(dispatcher->registeredTimers(object).isEmpty())
            << object->metaObject()->className() << " " << object->objectName().toStdString();
    }
}

// More adapters at once than the ring holds, through the real watcher: however
// the events fall (applied one batch at a time, or dropped and the list
// rebuilt), every port shows once.
TEST_F(Window, BurstThroughTheWatcherListsEveryPortOnce)
{
    window->show();
    activate(*window);
    window->watcher()->waitUntilWatching();
    std::string expected = "ttyACM0\nttyUSB0";
    for (int i = 10; i < 40; ++i) {
        const std::string name = "ttyUSB" + std::to_string(i);
        tree.addUsbSerial(name);
        expected += "\n" + name;   // sorted and appended orders agree
    }
    for (int i = 10; i < 40; ++i)
        std::ofstream(watchDir + "/ttyUSB" + std::to_string(i)).put('x');
    EXPECT_TRUE(processEventsUntil([&] { return text() == expected; })) << text();
    // A last event comes behind all of the burst: nothing of it is left to change the list.
    tree.remove("ttyUSB39");
    std::filesystem::remove(watchDir + "/ttyUSB39");
    expected.erase(expected.rfind('\n'));
    EXPECT_TRUE(processEventsUntil([&] { return text() == expected; })) << text();
}

TEST_F(Window, EventsEditTheListAndScanSortsIt)
{
    window->scanPortsAction()->trigger();
    EXPECT_EQ(text(), "ttyACM0\nttyUSB0");

    // A new port goes to the bottom even where it would sort earlier.
    tree.addCdcAcm("ttyACM1");
    event(IN_CREATE, "ttyACM1");
    window->onEventsWaiting();
    EXPECT_EQ(text(), "ttyACM0\nttyUSB0\nttyACM1");
    window->scanPortsAction()->trigger();
    EXPECT_EQ(text(), "ttyACM0\nttyACM1\nttyUSB0");

    // Created again: moves to the bottom. Several events in one call.
    event(IN_DELETE, "ttyACM0");
    event(IN_CREATE, "ttyACM0");
    window->onEventsWaiting();
    EXPECT_EQ(text(), "ttyACM1\nttyUSB0\nttyACM0");

    // A tty that is no port removes a line of its name and adds nothing.
    tree.remove("ttyUSB0");
    tree.addVirtual("ttyUSB0");
    event(IN_CREATE, "ttyUSB0");
    event(IN_CREATE | IN_ISDIR, "ttyDIR");
    event(IN_DELETE, "ttyACM1");
    window->onEventsWaiting();
    EXPECT_EQ(text(), "ttyACM0");
    EXPECT_EQ(window->eventRing().waiting(), 0);

    // Pulling out the only port.
    tree.remove("ttyACM0");
    event(IN_DELETE, "ttyACM0");
    window->onEventsWaiting();
    EXPECT_EQ(text(), "no serial ports found");

    // Plugging one in replaces the notice.
    tree.addUsbSerial("ttyUSB3");
    event(IN_CREATE, "ttyUSB3");
    window->onEventsWaiting();
    EXPECT_EQ(text(), "ttyUSB3");

    // A wake-up with nothing waiting, as when calls queued up behind one
    // that took everything, leaves the list alone.
    window->onEventsWaiting();
    EXPECT_EQ(text(), "ttyUSB3");
}

// The middle of a shown line in the list's viewport.
QPoint lineCentre(const QPlainTextEdit& list, int line)
{
    const QRect caret = list.cursorRect(QTextCursor(list.document()->findBlockByNumber(line)));
    return QPoint(list.viewport()->width() / 2, caret.center().y());
}

TEST_F(Window, PointerRestingOnALineShowsWhatThatPortIs)
{
    tree.addUsbPort("ttyACM1", {"2e8a", "000a", "E661", "Raspberry Pi", "Pico", "00", "1-3"}, "cdc_acm");
    tree.addUsbPort("ttyUSB1", {"1a86", "7523", "", "", "", "00", "1-4"}, "ch341");
    tree.addByIdLink("usb-1a86_USB_Serial-if00-port0", "ttyUSB1");
    window->show();
    window->scanPortsAction()->trigger();
    const std::string shown = "ttyACM0\nttyACM1\nttyUSB0\nttyUSB1";
    ASSERT_EQ(text(), shown);
    QPlainTextEdit& list = *window->portList();
    const std::pair<int, QString> lines[] = {
        {0, "driver cdc_acm"},
        {1, "Pico (Raspberry Pi), serial E661"},
        {2, "driver ftdi_sio"},
        {3, "USB device 1a86:7523, by-id usb-1a86_USB_Serial-if00-port0"},
    };
    for (const auto& [line, description] : lines)
        EXPECT_EQ(window->toolTipAt(lineCentre(list, line)).toStdString(), description.toStdString()) << line;

    // The toolkit asks through a tooltip event on the viewport, and the tip shows.
    const QPoint at = lineCentre(list, 1);
    QHelpEvent ask(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &ask);
    EXPECT_TRUE(processEventsUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text().toStdString(), "Pico (Raspberry Pi), serial E661");
    QToolTip::hideText();
    // The list itself is as it was.
    EXPECT_EQ(text(), shown);

    // A port pulled out since the list was drawn has no tooltip.
    tree.remove("ttyACM1");
    EXPECT_EQ(window->toolTipAt(lineCentre(list, 1)).toStdString(), "");

    // Below the last line, the nearest line is not the one under the pointer.
    tree.remove("ttyACM0");
    tree.remove("ttyUSB0");
    window->scanPortsAction()->trigger();
    ASSERT_EQ(text(), "ttyUSB1");
    EXPECT_EQ(window->toolTipAt(lineCentre(list, 0)).toStdString(), "USB device 1a86:7523, by-id usb-1a86_USB_Serial-if00-port0");
    const QRect only = list.cursorRect(QTextCursor(list.document()->firstBlock()));
    ASSERT_LT(only.bottom() + 10, list.viewport()->height());
    EXPECT_EQ(window->toolTipAt(QPoint(list.viewport()->width() / 2, only.bottom() + 10)).toStdString(), "");

    // Nor has the notice.
    tree.remove("ttyUSB1");
    window->scanPortsAction()->trigger();
    ASSERT_EQ(text(), "no serial ports found");
    EXPECT_EQ(window->toolTipAt(lineCentre(list, 0)).toStdString(), "");
    QHelpEvent askNotice(QEvent::ToolTip, lineCentre(list, 0), list.viewport()->mapToGlobal(lineCentre(list, 0)));
    QApplication::sendEvent(list.viewport(), &askNotice);
    QApplication::processEvents();
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(Window, ClearedListShowsNoticeAfterAnyEvent)
{
    window->scanPortsAction()->trigger();
    window->clearListAction()->trigger();
    EXPECT_EQ(window->portList()->toPlainText(), "");
    window->onEventsWaiting();   // nothing waiting: stays empty
    EXPECT_EQ(window->portList()->toPlainText(), "");
    event(IN_CREATE, "tty7");
    window->onEventsWaiting();
    EXPECT_EQ(text(), "no serial ports found");
}

TEST_F(Window, LostEventsRebuildTheWholeList)
{
    window->clearListAction()->trigger();
    for (int i = 0; i < 25; ++i)
        event(IN_CREATE, "ttyUSB0");   // 19 fit, the rest are dropped
    tree.addUsbSerial("ttyUSB10");
    tree.addUsbSerial("ttyUSB2");
    window->onEventsWaiting();
    EXPECT_EQ(text(), "ttyACM0\nttyUSB0\nttyUSB2\nttyUSB10");
    EXPECT_FALSE(window->eventRing().takeLoss());
    EXPECT_EQ(window->eventRing().waiting(), 0);

    // The ring works normally afterwards. A creation read only after the
    // rebuild names a port the rebuild already listed: it moves, never doubles.
    event(IN_DELETE, "ttyUSB2");
    event(IN_CREATE, "ttyUSB10");
    window->onEventsWaiting();
    EXPECT_EQ(text(), "ttyACM0\nttyUSB0\nttyUSB10");
}

TEST_F(Window, ExitClosesTheWindow)
{
    // In the program, closing the only window ends it; here the tests go on.
    QApplication::setQuitOnLastWindowClosed(false);
    window->show();
    ASSERT_TRUE(window->isVisible());
    window->exitAction()->trigger();
    EXPECT_FALSE(window->isVisible());
    QApplication::setQuitOnLastWindowClosed(true);
}

TEST_F(Window, LinesAreCentred)
{
    window->scanPortsAction()->trigger();
    EXPECT_EQ(window->portList()->document()->defaultTextOption().alignment(), Qt::AlignHCenter);
    // Drawn centred: the first line's ink sits in the middle of the list.
    window->show();
    QApplication::processEvents();
    const QImage image = window->portList()->viewport()->grab().toImage();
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
