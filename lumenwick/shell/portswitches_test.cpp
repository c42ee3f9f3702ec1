// The port's switches as a user reaches them: the menu's "port settings" entries, what
// each changes on the line and in the status line, kept per port across a restart; the
// hotkeys' signs; and the traffic view's window.
#include "session/terminalsession.h"
#include "shell/mainwindow.h"
#include "shell/menucommands.h"
#include "shell/portsettings.h"
#include "shell/statusline.h"
#include "shell/testsupport.h"
#include "shell/trafficview.h"
#include "utilities/trafficrecord.h"

#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <string>

namespace {

std::string readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

} // namespace

// Each entry changes its switch for the port in hand; the status line names what is on;
// the port's file keeps it, and the same board finds it again after a restart while
// another board has none of it.
TEST(PortSwitchesInTheWindow, EntriesChangeTheBoardsSwitchesAndAreKept)
{
    ScratchConfig config;
    MessageRecorder boxes;
    boxes.answers.text = [](const QString&, const QString&, QString& value) {
        value = QStringLiteral("600");
        return true;
    };
    boxes.install();
    DevicePty a, b;
    {
        auto window = makeTestWindow();
        window->show();
        const ContextMenu& menu = window->contextMenu();
        ASSERT_TRUE(a.connect(window->session()));
        window->showFrame();
        const StatusLine& status = window->statusLine();
        EXPECT_FALSE(status.switchesLabel->isVisible()); // all off: nothing more shows
        EXPECT_FALSE(status.modemLabel->isVisible());

        menu.lfNewLineAction->trigger();
        menu.enterActions[2]->trigger(); // "Enter sends CR LF"
        menu.localEchoAction->trigger();
        menu.logFormActions[1]->trigger(); // "log text with times"
        menu.breakLengthAction->trigger();
        const PortPreferences& p = window->session().preferences();
        EXPECT_TRUE(p.lfNewLine);
        EXPECT_EQ(p.enter, LineEnd::CrLf);
        EXPECT_TRUE(p.localEcho);
        EXPECT_EQ(p.log, LogForm::Timed);
        EXPECT_EQ(p.breakMs, 600);

        typeKey(window.get(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        EXPECT_EQ(a.received(), "\r\n");
        window->showFrame();
        EXPECT_EQ(status.switchesLabel->text().toStdString(), "LF+CR  Enter=CRLF  echo  log+time  break 600ms");
        EXPECT_TRUE(boxes.texts.empty());
        window->session().disconnect();
    }
    EXPECT_EQ(readFile(portSettingsPath(config.file())),
              "# Lumenwick: what each port keeps\nport " + a.slavePath +
                  "\nutf8 off\nlf-newline on\nenter crlf\necho on\nlog timed\nbreak-ms 600\n");
    {
        auto window = makeTestWindow();
        ASSERT_TRUE(b.connect(window->session()));
        EXPECT_EQ(window->session().preferences(), PortPreferences());
        typeKey(window.get(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        EXPECT_EQ(b.received(), "\r"); // another board: Enter as always
        ASSERT_TRUE(a.connect(window->session()));
        EXPECT_TRUE(window->session().preferences().localEcho);
        EXPECT_EQ(window->session().preferences().breakMs, 600);
        window->contextMenu().menu->popup(QPoint(0, 0)); // the checks follow the port
        EXPECT_TRUE(window->contextMenu().enterActions[2]->isChecked());
        EXPECT_TRUE(window->contextMenu().localEchoAction->isChecked());
        window->contextMenu().menu->hide();
    }
}

// Alt+2 and Alt+B leave a sign where the user looks; with the modem lines shown, the
// lamps follow the hotkeys.
TEST(PortSwitchesInTheWindow, LineHotkeysLeaveASign)
{
    ScratchConfig config;
    DevicePty pty;
    auto window = makeTestWindow();
    window->show();
    ASSERT_TRUE(pty.connect(window->session()));
    const StatusLine& status = window->statusLine();
    window->contextMenu().modemLinesAction->trigger();
    window->showFrame();
    EXPECT_TRUE(status.modemLabel->lamps().dtr);
    EXPECT_FALSE(status.modemLabel->lamps().inputsKnown); // a pseudo-terminal has none to read

    struct Hotkey {
        int key;
        const char* sign;
        bool dtr;
    } hotkeys[] = {{Qt::Key_2, "DTR down", false}, {Qt::Key_1, "DTR up", true}, {Qt::Key_B, "break 250 ms", true}};
    for (const Hotkey& h : hotkeys) {
        typeKey(window.get(), h.key, Qt::AltModifier);
        window->showFrame();
        EXPECT_EQ(status.noticeLabel->text().toStdString(), h.sign);
        EXPECT_EQ(status.modemLabel->lamps().dtr, h.dtr) << h.sign;
    }
    EXPECT_EQ(pty.received(), ""); // a hotkey sends no byte
}

// The traffic view: opened from the menu, it shows the exchange as it passes, finds a
// byte string, copies and saves; closed, nothing is recorded.
TEST(TrafficViewWindow, ShowsFindsCopiesAndSaves)
{
    ScratchConfig config;
    MessageRecorder boxes;
    const QString saved = config.path() + "/traffic.txt";
    boxes.answers.saveFile = [&](const QString&) { return saved; };
    boxes.install();
    DevicePty pty;
    auto window = makeTestWindow();
    ASSERT_TRUE(pty.connect(window->session()));
    window->contextMenu().trafficViewAction->trigger();
    TrafficView* view = window->commands().trafficView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());

    window->session().resume();
    pty.send("boot> \x1b[6n");
    std::string answer;
    ASSERT_TRUE(runUntil([&] { return (answer += pty.received(5)) == "\x1b[1;7R"; })) << answer;
    typeKey(window.get(), Qt::Key_H, Qt::NoModifier, QStringLiteral("h"));
    EXPECT_EQ(pty.received(), "h");
    window->session().pause();

    const QString text = view->lines()->text();
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    // Ten bytes: six columns of hex left empty, then the text.
    EXPECT_TRUE(lines[0].endsWith(" RX  62 6f 6f 74 3e 20 1b 5b 36 6e" + QString(6 * 3 + 2, QLatin1Char(' ')) +
                                  "boot> .[6n"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" TX  1b 5b 31 3b 37 52 "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral(" TX  68 "))) << lines[2].toStdString();

    // Find: hex bytes, a second find goes round, text that is not there says so.
    view->findField()->setText(QStringLiteral("1b 5b"));
    EXPECT_TRUE(view->findNext());
    EXPECT_EQ(view->lines()->selection(), std::pair(uint64_t(0), uint64_t(0)));
    EXPECT_TRUE(view->findNext());
    EXPECT_EQ(view->lines()->selection(), std::pair(uint64_t(1), uint64_t(1)));
    view->findField()->setText(QStringLiteral("\"boot>\""));
    EXPECT_TRUE(view->findNext());
    EXPECT_EQ(view->lines()->selection(), std::pair(uint64_t(0), uint64_t(0)));
    view->findField()->setText(QStringLiteral("reset"));
    EXPECT_FALSE(view->findNext());
    EXPECT_EQ(view->findResult()->text().toStdString(), "not found");

    view->copy(); // the chosen line
    EXPECT_EQ(QGuiApplication::clipboard()->text(), lines[0] + "\n");
    view->lines()->deselect();
    view->save(); // every line
    EXPECT_EQ(readFile(saved), text.toStdString());
    EXPECT_TRUE(boxes.texts.empty());

    view->close();
    EXPECT_EQ(window->session().traffic().first(), window->session().traffic().end());
    pty.send("more");
    window->session().readLine();
    EXPECT_EQ(window->session().traffic().first(), window->session().traffic().end());
}
