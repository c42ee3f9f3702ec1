// What the status line, the caption and the task bar's title show of a real session, on
// a clock the test moves: StatusPresenter on its own, with a pty for the device.
#include "shell/statuspresenter.h"

#include "common/clock.h"
#include "shell/cursormarker.h"
#include "shell/keyboardstate.h"
#include "shell/statusline.h"
#include "shell/statustext.h"
#include "shell/testsupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const char* const Offline = "Lumenwick (LINUX)   (build: 20-may-2020)  RC3";

// Counts the events that only a written widget property produces, on the window and
// everything inside it: an independent witness beside the status line's own count.
class PropertyEvents : public QObject {
public:
    explicit PropertyEvents(QWidget* root) : root(root) { qApp->installEventFilter(this); }
    ~PropertyEvents() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::PaletteChange:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowTitleChange:
        case QEvent::IconTextChange:
            if (auto* w = qobject_cast<QWidget*>(watched); w && (w == root || root->isAncestorOf(w)))
                ++count;
            break;
        default: break;
        }
        return false;
    }

private:
    QWidget* root;
};

// The presenter and what it reads and writes.
struct Presented {
    QWidget window;
    StatusLine line{&window};
    TerminalSession session{TerminalSession::Options{false}};
    KeyboardState keyboard;
    CursorMarker cursor{session, session.beat()};
    StatusPresenter presenter{line, window, session, keyboard, cursor, session.beat()};
};

class StatusPresenterTest : public ::testing::Test {
protected:
    static constexpr int64_t T0 = 1000000;

    void SetUp() override
    {
        setTestClock(T0);
        p = std::make_unique<Presented>();
        p->window.show();
    }
    void TearDown() override
    {
        p.reset();
        setTestClock(0);
    }

    void update(const StatusPresenter::WindowFacts& facts = {}) { p->presenter.update(facts); }
    void updateAt(int64_t t, const StatusPresenter::WindowFacts& facts = {})
    {
        setTestClock(t);
        update(facts);
    }
    bool shown(QWidget* w) const { return w->isVisibleTo(&p->window); }
    static QRgb background(QWidget* w) { return w->palette().color(QPalette::Window).rgb(); }
    static std::string text(StatusLabel* l) { return l->text().toStdString(); }
    StatusLine& status() { return p->line; }
    TerminalSession& session() { return p->session; }
    std::string caption() const { return p->window.windowTitle().toStdString(); }
    std::string title() const { return p->presenter.applicationTitle().toStdString(); }

    void fillRing(int bytes)
    {
        session().clearRing();
        const std::string data(size_t(bytes), 'x');
        ASSERT_EQ(session().takeIn(reinterpret_cast<const uint8_t*>(data.data()), bytes), bytes);
    }
    // The fewest bytes that make the given whole percent.
    static int bytesFor(int percent) { return (percent * 65536 + 99) / 100; }
    // A byte from the device, read at the test's clock.
    void receive(DevicePty& pty)
    {
        pty.send("x");
        for (int tries = 0; tries < 400 && session().readLine() == 0; ++tries)
            usleep(5000);
    }

    std::unique_ptr<Presented> p;
};

TEST_F(StatusPresenterTest, RingUsageLabel)
{
    update();
    EXPECT_EQ(text(status().ringUsageLabel), "00%");
    const struct {
        int percent;
        const char* text;
        QRgb colour;
    } levels[] = {
        {9, "09%", 0xFFC0C0C0},  {10, "10%", 0xFF00FFFF}, {39, "39%", 0xFF00FFFF}, {40, "40%", 0xFFFFFF00},
        {69, "69%", 0xFFFFFF00}, {70, "70%", 0xFFFF0000}, {99, "99%", 0xFFFF0000},
    };
    for (const auto& l : levels) {
        SCOPED_TRACE(l.text);
        fillRing(bytesFor(l.percent));
        update();
        EXPECT_EQ(session().ringUsage(), l.percent);
        EXPECT_EQ(text(status().ringUsageLabel), l.text);
        EXPECT_EQ(background(status().ringUsageLabel), l.colour);
        EXPECT_TRUE(shown(status().ringUsageLabel));
    }
    // A full ring still reads 99, and an emptied one is back to silver.
    fillRing(65535);
    update();
    EXPECT_EQ(text(status().ringUsageLabel), "99%");
    EXPECT_EQ(background(status().ringUsageLabel), 0xFFFF0000);
    session().clearRing();
    update();
    EXPECT_EQ(text(status().ringUsageLabel), "00%");
    EXPECT_EQ(background(status().ringUsageLabel), 0xFFC0C0C0);
    EXPECT_TRUE(shown(status().ringUsageLabel));
}

// The paste counts down while it runs: aqua while the device sends escape sequences (the
// paste goes a byte at a time), lime once it has been quiet on them for half a second.
TEST_F(StatusPresenterTest, PasteCountdown)
{
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal"; // counts as an escape sequence now
    update();
    EXPECT_FALSE(shown(status().pasteCountLabel));

    session().startPaste(std::string(123, 'a'));
    ASSERT_EQ(session().pasteLength(), 123);
    update();
    EXPECT_TRUE(shown(status().pasteCountLabel));
    EXPECT_EQ(text(status().pasteCountLabel), "[000123]");
    EXPECT_EQ(background(status().pasteCountLabel), 0xFF00FFFF);

    session().pasteTick();
    ASSERT_EQ(session().pastePosition(), 2);
    updateAt(T0 + 501);
    EXPECT_EQ(text(status().pasteCountLabel), "[000122]");
    EXPECT_EQ(background(status().pasteCountLabel), 0xFF00FF00);
    EXPECT_EQ(pty.received(), "a");

    session().cancelPaste();
    updateAt(T0 + 600);
    EXPECT_FALSE(shown(status().pasteCountLabel));
}

TEST_F(StatusPresenterTest, CaptionAndAgesFollowTheLink)
{
    EXPECT_EQ(title(), "Lumenwick");
    update();
    EXPECT_EQ(caption(), Offline);
    EXPECT_EQ(title(), "offline");
    EXPECT_EQ(p->window.windowIconText().toStdString(), "offline");
    for (StatusLabel* l : {status().receiveAgeLabel, status().sendAgeLabel, status().onlineLabel})
        EXPECT_FALSE(shown(l));

    // Connected an hour ago; a byte came 1.234 s ago, nothing was sent since.
    DevicePty pty;
    setTestClock(T0 - 3600000);
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    setTestClock(T0 - 1234);
    receive(pty);
    ASSERT_EQ(session().lastReceiveAt(), T0 - 1234);
    updateAt(T0);
    EXPECT_EQ(caption(), pty.slavePath + ":115200   " + Offline);
    EXPECT_EQ(title(), pty.slavePath + ":115200");
    EXPECT_EQ(p->window.windowIconText(), p->presenter.applicationTitle());
    for (StatusLabel* l : {status().receiveAgeLabel, status().sendAgeLabel, status().onlineLabel})
        EXPECT_TRUE(shown(l));
    EXPECT_EQ(background(status().onlineLabel), 0xFF00FF00);
    EXPECT_EQ(text(status().receiveAgeLabel), "01.2s");
    EXPECT_EQ(text(status().sendAgeLabel), " >1h ");

    // The age labels move with the clock alone, woken by their own timer: the test's clock
    // says it is the moment of the next change; the timer brings it.
    p->presenter.start();
    ASSERT_TRUE(p->presenter.ageTimer().isActive());
    setTestClock(T0 + 66);
    EXPECT_TRUE(runUntil([&] { return text(status().receiveAgeLabel) == "01.3s"; }, 5000))
        << "the age label did not move: " << text(status().receiveAgeLabel);
    p->presenter.stop();
    EXPECT_FALSE(p->presenter.ageTimer().isActive());

    session().disconnect();
    EXPECT_EQ(session().port(), "");
    EXPECT_EQ(session().baud(), 0);
    updateAt(T0 + 100);
    EXPECT_EQ(caption(), Offline);
    EXPECT_EQ(title(), "offline");
    for (StatusLabel* l : {status().receiveAgeLabel, status().sendAgeLabel, status().onlineLabel})
        EXPECT_FALSE(shown(l));
    p->presenter.start();
    EXPECT_FALSE(p->presenter.ageTimer().isActive()) << "offline, the hidden labels wake nothing";
}

// An age label shows exactly the time gone: it never changes early, and its wake-up is at
// the change, or on the beat when that comes at most 15 ms later.
TEST_F(StatusPresenterTest, AgeLabelsNeverChangeEarly)
{
    DevicePty pty;
    setTestClock(T0 - 3600000); // nothing sent since: that label stays " >1h "
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    p->presenter.start();
    constexpr int OnTheBeat = -1;
    const struct {
        int64_t now, since;
        const char* text;
        int due; // ms from now
    } cases[] = {
        {T0 + 100, 59975, "59.9s", 25},  {T0 + 100, 59999, "59.9s", 1},    {T0 + 100, 60000, "01:00", 1000},
        {T0 + 100, 1234, "01.2s", 66},   {T0 + 100, 1299, "01.2s", 1},     {T0 + 100, 3599999, "59:59", 1},
        {T0 + 480, 1290, "01.2s", OnTheBeat}, // its change 10 ms before the beat
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since);
        setTestClock(c.now - c.since);
        receive(pty);
        ASSERT_EQ(session().lastReceiveAt(), c.now - c.since);
        setTestClock(c.now);
        QElapsedTimer took;
        took.start();
        p->presenter.updateAges();
        EXPECT_EQ(text(status().receiveAgeLabel), c.text);
        EXPECT_EQ(p->presenter.agesWaitForTheBeat(), c.due == OnTheBeat);
        if (c.due != OnTheBeat) {
            ASSERT_TRUE(p->presenter.ageTimer().isActive());
            EXPECT_LE(p->presenter.ageTimer().remainingTime(), c.due);
            EXPECT_GE(p->presenter.ageTimer().remainingTime(), c.due - int(took.elapsed()) - 1);
        } else {
            EXPECT_FALSE(p->presenter.ageTimer().isActive());
        }
    }
}

// The system's names keep their UTF-8 in the caption and the title.
TEST_F(StatusPresenterTest, CaptionShowsAPortNamedOutsideAscii)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    session().disconnect();
    const std::string link = dir.path().toStdString() + "/platine-\xc3\xa9t\xc3\xa9-\xe2\x86\x92";
    ASSERT_EQ(symlink(pty.slavePath.c_str(), link.c_str()), 0);
    ASSERT_TRUE(session().connectTo(link + ":115200"));
    update();
    EXPECT_EQ(p->window.windowTitle(), QString::fromUtf8(link + ":115200   " + Offline));
    EXPECT_EQ(p->presenter.applicationTitle(), QString::fromUtf8(link + ":115200"));
    EXPECT_EQ(p->window.windowIconText(), QString::fromUtf8(link + ":115200"));
}

TEST_F(StatusPresenterTest, CursorLabelAndMarkerColour)
{
    // The CR LF chord leaves key 255, shown as \n; then a pending wrap.
    feed(session(), "\x1b[24;80HA");
    update({.lastKey = 0xFF});
    EXPECT_EQ(text(status().cursorLabel), "41  row=24  col=81  key=\\n");
    session().emulation().screen().cursorTo(5, 3);
    update({.lastKey = 'q'});
    EXPECT_EQ(text(status().cursorLabel), "41  row=03  col=05  key=71");
    // No X server here: Caps Lock reads off and no Shift is held, so the marker is red.
    p->cursor.setColour(0xFF00FF00);
    update();
    EXPECT_EQ(p->cursor.colour(), 0xFFFF0000);
}

// The mouse cell shows while the pointer is over the screen, clamped to the screen.
TEST_F(StatusPresenterTest, MouseCellLabel)
{
    update({.mouseCell = {5, 3}, .pointerOverScreen = false});
    EXPECT_FALSE(shown(status().mouseCellLabel));
    const struct {
        CellPosition cell;
        const char* text;
    } cases[] = {{{5, 3}, "(05,03)"}, {{80, 24}, "(80,24)"}, {{0, 0}, "(01,01)"}, {{86, 31}, "(80,24)"}};
    for (const auto& c : cases) {
        update({.mouseCell = c.cell, .pointerOverScreen = true});
        EXPECT_TRUE(shown(status().mouseCellLabel)) << c.text;
        EXPECT_EQ(text(status().mouseCellLabel), c.text);
    }
    update({.mouseCell = {9, 9}, .pointerOverScreen = false});
    EXPECT_FALSE(shown(status().mouseCellLabel));
}

TEST_F(StatusPresenterTest, AnUpdateThatChangesNothingWritesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const StatusPresenter::WindowFacts facts{.lastKey = 'k', .mouseCell = {3, 4}, .pointerOverScreen = true};
    auto idle = [&](const char* what) {
        SCOPED_TRACE(what);
        update(facts);
        const int writes = status().writes;
        PropertyEvents events(&p->window);
        update(facts);
        update(facts);
        p->presenter.updateAges();
        EXPECT_EQ(status().writes, writes);
        EXPECT_EQ(events.count, 0);
    };
    const int before = status().writes;
    idle("offline");
    EXPECT_GT(status().writes, before); // the first update did write: the count works

    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    idle("connected");
    fillRing(bytesFor(50));
    idle("ring half full");
    session().startPaste("some text\r");
    idle("pasting");
    ASSERT_TRUE(session().startLog(dir.filePath(QStringLiteral("log")).toStdString()));
    idle("logging");
}

} // namespace

// Right of the labels every terminal has: the character set, the modem lines, the port's
// switches and a notice, left to right, each shown only where the window has room for all
// of it; a line hotkey's sign goes first while it lasts.
TEST_F(StatusPresenterTest, TheRightSideShowsWhatFits)
{
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session()));
    PortPreferences prefs;
    prefs.modemLines = true;
    prefs.localEcho = true;
    prefs.enter = LineEnd::Lf;
    session().setPreferences(prefs);
    StatusLine& s = status();
    const int modem = s.modemLabel->naturalWidth();
    const int charsetEnd = s.charsetLabel->geometry().right() + 1;
    const struct {
        const char* name;
        int width;
        bool charset, modem, switches;
    } cases[] = {
        {"only the labels every terminal has", charsetEnd - 1, false, false, false},
        {"the character set", charsetEnd, true, false, false},
        {"and the modem lines", charsetEnd + 7 + modem, true, true, false},
        {"and the switches", 1400, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p->window.setFixedWidth(c.width);
        update();
        EXPECT_EQ(shown(s.charsetLabel), c.charset);
        EXPECT_EQ(shown(s.modemLabel), c.modem);
        EXPECT_EQ(shown(s.switchesLabel), c.switches);
        for (QWidget* w : std::initializer_list<QWidget*>{s.charsetLabel, s.modemLabel, s.switchesLabel}) {
            if (shown(w)) {
                EXPECT_LE(w->geometry().right(), c.width - 1);
            }
        }
    }
    EXPECT_EQ(text(s.switchesLabel), "Enter=LF  echo");
    EXPECT_EQ(s.modemLabel->x(), charsetEnd + 7);
    EXPECT_GT(s.switchesLabel->x(), s.modemLabel->geometry().right());

    // A sign goes before the lamps while it lasts; without one, a paste's notice goes last.
    session().setModemLines(false, TIOCM_RTS);
    update();
    EXPECT_EQ(text(s.noticeLabel), "RTS down");
    EXPECT_TRUE(shown(s.noticeLabel));
    EXPECT_EQ(s.noticeLabel->x(), charsetEnd + 7);
    EXPECT_GT(s.modemLabel->x(), s.noticeLabel->geometry().right());
    EXPECT_FALSE(s.modemLabel->lamps().rts);

    // Every switch off: what the status line showed before any of them.
    session().setPreferences(PortPreferences());
    ASSERT_TRUE(runUntil([&] { return session().lineAction().empty(); }, 4000));
    update();
    EXPECT_TRUE(shown(s.charsetLabel));
    EXPECT_FALSE(shown(s.modemLabel));
    EXPECT_FALSE(shown(s.switchesLabel));
    EXPECT_FALSE(shown(s.noticeLabel));
}
