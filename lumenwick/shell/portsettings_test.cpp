// What each port keeps: the file beside the settings, the menu's UTF-8 entry, and what
// the setting changes for the board it belongs to (its text, its keys, its paste).
#include "shell/portsettings.h"

#include "session/terminalsession.h"
#include "shell/mainwindow.h"
#include "shell/settings.h"
#include "shell/statusline.h"
#include "shell/testsupport.h"

#include <QFile>
#include <QMenu>
#include <gtest/gtest.h>

#include <string>

namespace {

std::string readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

void writeFile(const QString& path, const std::string& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), qsizetype(text.size()));
}

} // namespace

TEST(PortSettingsFile, ReadsWhatItKnowsAndPassesOverTheRest)
{
    ScratchConfig config;
    const QString path = portSettingsPath(config.file());
    EXPECT_EQ(path, config.path() + "/Lumenwick-ports.cfg");
    EXPECT_TRUE(loadPortSettings(path).empty()); // no file: every port has the defaults

    writeFile(path, "# a comment\r\n"
                    "port /dev/ttyUSB0\r\n"
                    "utf8 on\r\n"
                    "lineend crlf\n"                // a later version's line
                    "port /dev/ttyACM1\n"
                    "utf8 off\n"
                    "port /dev/serial/by-id/usb-FTDI_FT232R-if00-port0\n"
                    "utf8 on\n"
                    "utf8 on\n"
                    "stray line\n");
    const PortPreferenceMap read = loadPortSettings(path);
    const PortPreferenceMap expected = {
        {"/dev/ttyUSB0", {true}},
        {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", {true}},
    };
    EXPECT_EQ(read, expected);

    // Saved and read back the same; a port set back to the defaults keeps no block.
    PortPreferenceMap saved = read;
    saved["/dev/ttyS0"] = PortPreferences{false};
    ASSERT_TRUE(savePortSettings(path, saved));
    EXPECT_EQ(loadPortSettings(path), expected);
    EXPECT_EQ(readFile(path), "# Lumenwick: what each port keeps\n"
                              "port /dev/serial/by-id/usb-FTDI_FT232R-if00-port0\nutf8 on\n"
                              "port /dev/ttyUSB0\nutf8 on\n");
}

// Every switch round the file: written only where it differs from the default, read back
// the same; a value out of range or misspelled gives the default, never a wild setting.
TEST(PortSettingsFile, EverySwitchRoundTheFile)
{
    ScratchConfig config;
    const QString path = portSettingsPath(config.file());
    PortPreferences all;
    all.lfNewLine = true;
    all.enter = LineEnd::CrLf;
    all.localEcho = true;
    all.log = LogForm::Timed;
    all.modemLines = true;
    all.breakMs = 1500;
    PortPreferences lf;
    lf.enter = LineEnd::Lf;
    lf.log = LogForm::Raw;
    // A name that would read back as another (a CR at its end reads as the line's) is not written.
    ASSERT_TRUE(savePortSettings(path, {{"/dev/ttyUSB0", all}, {"/dev/ttyS3", lf}, {"/dev/ttyS3\r", all}}));
    EXPECT_EQ(readFile(path), "# Lumenwick: what each port keeps\n"
                              "port /dev/ttyS3\nutf8 off\nenter lf\nlog raw\n"
                              "port /dev/ttyUSB0\nutf8 off\nlf-newline on\nenter crlf\necho on\nlog timed\n"
                              "modem-lines on\nbreak-ms 1500\n");
    const PortPreferenceMap back = loadPortSettings(path);
    EXPECT_EQ(back, (PortPreferenceMap{{"/dev/ttyUSB0", all}, {"/dev/ttyS3", lf}}));

    writeFile(path, "port /dev/ttyUSB1\nenter CRLF\nlog timestamps\nbreak-ms 999999999\necho on\n"
                    "port /dev/ttyUSB2\nbreak-ms -40\nenter lf\n");
    PortPreferences odd;
    odd.breakMs = MaxBreakMs; // a break that would hold the line for days is cut to the longest
    odd.localEcho = true;
    PortPreferences negative;
    negative.enter = LineEnd::Lf;
    EXPECT_EQ(loadPortSettings(path), (PortPreferenceMap{{"/dev/ttyUSB1", odd}, {"/dev/ttyUSB2", negative}}));
}

// The setting belongs to the port: set while connected to one board, it comes back with
// that board (after a restart too), another board keeps code page 437, and the ten-line
// settings file is the same as without it.
TEST(PortSettingsInTheWindow, UTF8IsRememberedPerPortAcrossARestart)
{
    ScratchConfig config;
    MessageRecorder boxes;
    DevicePty a, b;
    std::string tenLines;
    {
        auto window = makeTestWindow();
        const ContextMenu& menu = window->contextMenu();
        // After every entry users know, and before the later ones.
        const QList<QAction*> entries = menu.menu->actions();
        ASSERT_GE(entries.size(), 6);
        EXPECT_EQ(entries.mid(entries.size() - 6),
                  (QList<QAction*>{menu.copyPictureAction, menu.utf8Action, menu.portSettingsMenu->menuAction(),
                                   menu.trafficViewAction, menu.sendFileAction, menu.receiveFileAction}));
        EXPECT_FALSE(menu.utf8Action->isChecked());
        ASSERT_TRUE(a.connect(window->session()));
        menu.utf8Action->trigger();
        EXPECT_TRUE(window->session().utf8());
        EXPECT_TRUE(menu.utf8Action->isChecked());
        EXPECT_EQ(readFile(portSettingsPath(config.file())),
                  "# Lumenwick: what each port keeps\nport " + a.slavePath + "\nutf8 on\n");

        ASSERT_TRUE(b.connect(window->session()));
        EXPECT_FALSE(window->session().utf8());
        EXPECT_FALSE(menu.utf8Action->isChecked());
        ASSERT_TRUE(a.connect(window->session()));
        EXPECT_TRUE(window->session().utf8());
        EXPECT_TRUE(menu.utf8Action->isChecked());
        window.reset(); // its settings are saved as it goes
        tenLines = readFile(config.file());
    }
    EXPECT_EQ(std::count(tenLines.begin(), tenLines.end(), '\n'), 10);
    EXPECT_EQ(tenLines.substr(0, 4 + a.slavePath.size()), "v3\n" + a.slavePath + "\n");
    EXPECT_EQ(tenLines.find("utf8"), std::string::npos);
    {
        // The remembered port's setting is in force from the start.
        auto window = makeTestWindow();
        EXPECT_TRUE(window->session().utf8());
        EXPECT_TRUE(window->contextMenu().utf8Action->isChecked());
    }
    {
        // An old settings file and no file of ports: code page 437, as always.
        QFile::remove(portSettingsPath(config.file()));
        auto window = makeTestWindow();
        EXPECT_FALSE(window->session().utf8());
    }
    EXPECT_TRUE(boxes.texts.empty());
}

// Keys: a UTF-8 board gets the key's character in UTF-8; a code page 437 board what it
// always got. The status line says which is in force.
TEST(PortSettingsInTheWindow, KeysAndTheStatusLineFollowTheSetting)
{
    ScratchConfig config;
    DevicePty pty;
    auto window = makeTestWindow();
    window->show();
    ASSERT_TRUE(pty.connect(window->session()));
    const StatusLine& status = window->statusLine();
    const struct {
        bool utf8;
        const char* label;
        std::string sent;
    } cases[] = {
        {false, "CP437", "\xe9"},
        {true, "UTF-8", "\xc3\xa9\xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        window->session().setUtf8(c.utf8);
        typeKey(window.get(), Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("é"));
        typeKey(window.get(), Qt::Key_E, Qt::NoModifier, QStringLiteral("€"));
        EXPECT_EQ(pty.received(), c.sent);
        window->showFrame();
        EXPECT_EQ(status.charsetLabel->text().toStdString(), c.label);
        EXPECT_TRUE(status.charsetLabel->isVisible());
    }
}

// A paste into a code page 437 board leaves out what the set lacks and the status line
// says how many; the same paste into a UTF-8 board goes as it is.
TEST(PortSettingsInTheWindow, APasteSaysWhatItLeftOut)
{
    ScratchConfig config;
    DevicePty pty;
    auto window = makeTestWindow();
    window->show();
    ASSERT_TRUE(pty.connect(window->session()));
    const std::string pasted = "echo \u201chi\u201d \u2014 set temp=25\u00b0C";
    const struct {
        bool utf8;
        std::string sent;
        bool notice;
    } cases[] = {
        {false, "echo hi  set temp=25\xf8" "C", true},
        {true, pasted, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8 ? "UTF-8" : "CP437");
        window->session().setUtf8(c.utf8);
        window->session().startPaste(pasted);
        window->session().resume();
        std::string sent;
        ASSERT_TRUE(runUntil([&] {
            sent += pty.received(5);
            return !window->session().isPasting();
        }));
        sent += pty.received();
        window->session().pause();
        EXPECT_EQ(sent, c.sent);
        window->showFrame();
        EXPECT_EQ(window->statusLine().noticeLabel->isVisible(), c.notice);
        if (c.notice) {
            EXPECT_EQ(window->statusLine().noticeLabel->text().toStdString(), "paste: 3 left out");
        }
    }
}
