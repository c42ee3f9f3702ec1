#include "shell/status.h"

#include "serial/serial.h"
#include "shell/clock.h"
#include "shell/form1.h"
#include "shell/rxring.h"
#include "shell/terminal.h"
#include "shell/testsupport.h"
#include "utilities/paste.h"
#include "serial/testpty.h"
#include "vt/screen.h"
#include "vt/vtinterp.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

const char* const Offline = "Lumenwick (LINUX)   (build: 20-may-2020)  RC3";

TEST(StatusTexts, DurationText)
{
    const struct {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "00.0s"},           {1234, "01.2s"},   {59999, "59.9s"},    {60000, "01:00"},
        {60000 + 1234, "01:01"}, {3599999, "59:59"}, {3600000, " >1h "}, {int64_t(1) << 40, " >1h "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DurationText(c.ms), c.text) << c.ms << " ms";
}

// The status line rebuilds the time labels only when the unit changes: a text that moved
// without its unit would leave a stale time on screen. From 0 on, the unit moves only with
// the text (a negative time, a clock set back, is simply rebuilt every tick).
TEST(StatusTexts, DurationUnitChangesExactlyWithTheText)
{
    std::string previous = DurationText(-1000);
    int64_t previousUnit = DurationUnit(-1000);
    int mismatches = 0;
    for (int64_t ms = -999; ms < 3700000 && mismatches < 5; ++ms) {
        const std::string text = DurationText(ms);
        const int64_t unit = DurationUnit(ms);
        const bool textMoved = text != previous, unitMoved = unit != previousUnit;
        if (textMoved ? !unitMoved : (unitMoved && ms > 0)) {
            ADD_FAILURE() << "at " << ms << " ms: text " << previous << " -> " << text << ", unit " << previousUnit
                          << " -> " << unit;
            ++mismatches;
        }
        previous = text;
        previousUnit = unit;
    }
}

TEST(StatusTexts, CaptionsAndTitle)
{
    EXPECT_EQ(ConnectedCaption("/dev/ttyUSB0", 115200),
              "/dev/ttyUSB0:115200   Lumenwick (LINUX)   (build: 20-may-2020)  RC3");
    EXPECT_EQ(ConnectedTitle("/dev/ttyUSB0", 115200), "/dev/ttyUSB0:115200");
    EXPECT_STREQ(OfflineCaption, Offline);
}

TEST(StatusTexts, Label1)
{
    EXPECT_EQ(Label1Text(0x41, 5, 81, 0x0D), "41  row=05  col=81  key=0D");
    EXPECT_EQ(Label1Text(0xAB, 24, 7, 0x7F), "AB  row=24  col=07  key=7F");
    // 255 is what the CR LF key leaves behind; the label says so in C notation.
    EXPECT_EQ(Label1Text(0xFF, 1, 1, 255), "FF  row=01  col=01  key=\\n");
}

TEST(StatusTexts, UsageBands)
{
    const struct {
        int usage;
        const char* text;
        QRgb colour;
    } cases[] = {
        {0, "00%", 0xFFC0C0C0},  {9, "09%", 0xFFC0C0C0},  {10, "10%", 0xFF00FFFF}, {39, "39%", 0xFF00FFFF},
        {40, "40%", 0xFFFFFF00}, {69, "69%", 0xFFFFFF00}, {70, "70%", 0xFFFF0000}, {99, "99%", 0xFFFF0000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UsageText(c.usage), c.text) << c.usage;
        EXPECT_EQ(UsageColour(c.usage), c.colour) << c.usage;
    }
}

TEST(StatusTexts, CountersClamp)
{
    EXPECT_EQ(PasteCountText(300, 178), "[000123]");
    EXPECT_EQ(PasteCountText(5, 9), "[000000]");
    EXPECT_EQ(PasteCountText(2000000, 1), "[999999]");
    EXPECT_EQ(MouseCellText(-1, -1), "(01,01)");
    EXPECT_EQ(MouseCellText(81, 25), "(80,24)");
    EXPECT_EQ(MouseCellText(7, 12), "(07,12)");
}

// ---------------------------------------------------------------------------
// The status step of a real window, on a clock the test moves.

// Counts the events that only a written widget property produces, on the window and
// everything inside it: an independent witness beside the window's own count.
class TPropertyEvents : public QObject {
public:
    explicit TPropertyEvents(QWidget* root) : root(root) { qApp->installEventFilter(this); }
    ~TPropertyEvents() override { qApp->removeEventFilter(this); }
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

class StatusTick : public ::testing::Test {
protected:
    // Even second: the blink phase is "on" here and flips every 500 ms.
    static constexpr int64_t T0 = 1000000;

    void SetUp() override
    {
        ASSERT_TRUE(config.dir.isValid());
        ResetProgramState();
        SetFakeNowMs(T0);
        form = std::make_unique<TForm1>();
        // Ticks happen when the test says so.
        for (QTimer* t : {&form->Timer1, &form->Timer2, &form->Timer3, &form->Timer4})
            t->stop();
        form->show();
    }

    void TearDown() override
    {
        form.reset();
        SetFakeNowMs(0);
        ResetProgramState();
    }

    void Tick() { form->Timer1Timer(); }
    void TickAt(int64_t t)
    {
        SetFakeNowMs(t);
        Tick();
    }
    bool Shown(QWidget* w) const { return w->isVisibleTo(form.get()); }
    static QRgb Background(QWidget* w) { return w->palette().color(QPalette::Window).rgb(); }
    static std::string Text(QLabel* l) { return l->text().toStdString(); }

    static void FillRing(int bytes)
    {
        RxRingClear();
        for (int i = 0; i < bytes; ++i)
            ASSERT_TRUE(RxRingPut('x'));
    }
    // The fewest bytes that make the given whole percent.
    static int BytesFor(int percent) { return (percent * 65536 + 99) / 100; }

    // The window saves its settings when it goes: into a directory of the test's own.
    TScratchConfig config;
    std::unique_ptr<TForm1> form;
};

TEST_F(StatusTick, RingUsageLabel)
{
    Tick();
    EXPECT_EQ(Text(form->Label4), "00%");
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
        FillRing(BytesFor(l.percent));
        Tick();
        EXPECT_EQ(RxUsage, l.percent);
        EXPECT_EQ(Text(form->Label4), l.text);
        EXPECT_EQ(Background(form->Label4), l.colour);
        EXPECT_TRUE(Shown(form->Label4));
    }
    // A full ring still reads 99, and "ring buffer" brings it back to silver.
    FillRing(65535);
    Tick();
    EXPECT_EQ(Text(form->Label4), "99%");
    EXPECT_EQ(Background(form->Label4), 0xFFFF0000);
    RxRingClear();
    Tick();
    EXPECT_EQ(Text(form->Label4), "00%");
    EXPECT_EQ(Background(form->Label4), 0xFFC0C0C0);
    EXPECT_TRUE(Shown(form->Label4));
}

TEST_F(StatusTick, NearFullFlagHasHysteresis)
{
    const struct {
        int percent;
        bool nearFull;
    } steps[] = {{98, false}, {99, true}, {97, true}, {95, true}, {94, false}, {98, false}, {99, true}, {0, false}};
    for (const auto& s : steps) {
        FillRing(BytesFor(s.percent));
        Tick();
        EXPECT_EQ(RxNearFull, s.nearFull) << "at " << s.percent << "%";
    }
}

TEST_F(StatusTick, PasteCountdownHidesTheMarker)
{
    TickAt(T0);
    ASSERT_TRUE(form->VTcursor->isVisible());
    EXPECT_FALSE(Shown(form->Label7));

    StartPaste(std::string(300, 'a'));
    ASSERT_EQ(PasteLen, 300);
    PastePos = 178;
    LastVtTime = T0; // an escape sequence just now: aqua
    Tick();
    EXPECT_TRUE(Shown(form->Label7));
    EXPECT_EQ(Text(form->Label7), "[000123]");
    EXPECT_EQ(Background(form->Label7), 0xFF00FFFF);

    // Half a second later the marker goes off; at the next "on" phase it stays off.
    PastePos = 179;
    LastVtTime = T0 + 500 - 501; // the last sequence is more than 500 ms old: lime
    TickAt(T0 + 500);
    EXPECT_EQ(Text(form->Label7), "[000122]");
    EXPECT_EQ(Background(form->Label7), 0xFF00FF00);
    EXPECT_FALSE(form->VTcursor->isVisible());
    CursorMoved = true;
    TickAt(T0 + 1000);
    EXPECT_FALSE(form->VTcursor->isVisible());

    // The paste ends in the middle of a phase: the marker waits for the next change.
    TickAt(T0 + 1500);
    CancelPaste();
    TickAt(T0 + 1600);
    EXPECT_FALSE(Shown(form->Label7));
    EXPECT_FALSE(form->VTcursor->isVisible());
    TickAt(T0 + 2000);
    EXPECT_TRUE(form->VTcursor->isVisible());
    TickAt(T0 + 2500);
    EXPECT_FALSE(form->VTcursor->isVisible());
}

TEST_F(StatusTick, BlinkKeepsAMovedCursorThroughTheOffPhase)
{
    TickAt(T0);
    ASSERT_TRUE(form->VTcursor->isVisible());
    CursorMoved = true;
    TickAt(T0 + 500);
    EXPECT_TRUE(form->VTcursor->isVisible());
    EXPECT_FALSE(CursorMoved);
    TickAt(T0 + 1000);
    EXPECT_TRUE(form->VTcursor->isVisible());
    TickAt(T0 + 1500);
    EXPECT_FALSE(form->VTcursor->isVisible());
    CursorEnabled = false;
    TickAt(T0 + 2000);
    EXPECT_FALSE(form->VTcursor->isVisible());
}

TEST_F(StatusTick, VolumeOverlayCountsDown)
{
    form->ShowVolumeOverlay();
    EXPECT_EQ(form->Panel2Tag, 3000);
    ASSERT_TRUE(Shown(form->Panel2));
    for (int i = 0; i < 100; ++i)
        Tick();
    EXPECT_EQ(form->Panel2Tag, 1500);
    EXPECT_TRUE(Shown(form->Panel2));

    form->ShowVolumeOverlay(); // pressed again: the full time once more
    EXPECT_EQ(form->Panel2Tag, 3000);
    for (int i = 0; i < 199; ++i)
        Tick();
    EXPECT_EQ(form->Panel2Tag, 15);
    EXPECT_TRUE(Shown(form->Panel2));
    Tick();
    EXPECT_EQ(form->Panel2Tag, 0);
    EXPECT_FALSE(Shown(form->Panel2));
    EXPECT_EQ(form->Panel2->pos(), QPoint(0, 0));
    Tick();
    EXPECT_EQ(form->Panel2Tag, 0);
}

TEST_F(StatusTick, CaptionFollowsTheLink)
{
    EXPECT_EQ(form->windowTitle().toStdString(), "Lumenwick");
    Tick();
    EXPECT_EQ(form->windowTitle().toStdString(), Offline);
    EXPECT_EQ(form->ApplicationTitle.toStdString(), "offline");
    for (QLabel* l : {form->Label2, form->Label3, form->Label5})
        EXPECT_FALSE(Shown(l));

    TPtyLink pty;
    ASSERT_TRUE(pty.Connect()) << "no pseudo-terminal";
    LastRxTime = T0 - 1234;
    LastTxTime = T0 - 3600000;
    Tick();
    EXPECT_EQ(form->windowTitle().toStdString(), pty.slavePath + ":115200   " + Offline);
    EXPECT_EQ(form->ApplicationTitle.toStdString(), pty.slavePath + ":115200");
    EXPECT_EQ(form->windowIconText(), form->ApplicationTitle);
    for (QLabel* l : {form->Label2, form->Label3, form->Label5})
        EXPECT_TRUE(Shown(l));
    EXPECT_EQ(Background(form->Label5), 0xFF00FF00);
    EXPECT_EQ(Text(form->Label2), "01.2s");
    EXPECT_EQ(Text(form->Label3), " >1h ");

    SerialClose();
    Tick();
    EXPECT_EQ(form->windowTitle().toStdString(), Offline);
    EXPECT_EQ(form->ApplicationTitle.toStdString(), "offline");
    EXPECT_EQ(LinkPort, "");
    EXPECT_EQ(LinkBaud, 0);
    for (QLabel* l : {form->Label2, form->Label3, form->Label5})
        EXPECT_FALSE(Shown(l));
}

TEST_F(StatusTick, Label1AndMarkerPlace)
{
    LastCharOut = 'A';
    LastKey = 255;
    Cursor.Row = 24;
    Cursor.Column = 81; // a wrap is pending: the marker stays on column 80
    Tick();
    EXPECT_EQ(Text(form->Label1), "41  row=24  col=81  key=\\n");
    EXPECT_EQ(form->VTcursor->pos(), QPoint(79 * CellSize.width, 23 * CellSize.height));
    Cursor.Row = 3;
    Cursor.Column = 5;
    Tick();
    EXPECT_EQ(form->VTcursor->pos(), QPoint(4 * CellSize.width, 2 * CellSize.height));
}

TEST_F(StatusTick, MarkerIsASolidRedBlockWithCapsLockOff)
{
    // No X server here: Caps Lock reads off and no Shift is held.
    Tick();
    EXPECT_EQ(form->VTcursor->palette().color(QPalette::Window).rgb(), 0xFFFF0000);
    EXPECT_EQ(form->VTcursor->palette().color(QPalette::WindowText).rgb(), 0xFFFF0000);
}

TEST_F(StatusTick, IdleTickWritesNothing)
{
    auto idle = [&](const char* what) {
        SCOPED_TRACE(what);
        Tick();
        const int writes = form->StatusWrites;
        TPropertyEvents events(form.get());
        Tick();
        Tick();
        EXPECT_EQ(form->StatusWrites, writes);
        EXPECT_EQ(events.count, 0);
    };
    const int before = form->StatusWrites;
    idle("offline");
    EXPECT_GT(form->StatusWrites, before); // the first tick did write: the count works

    TPtyLink pty;
    ASSERT_TRUE(pty.Connect()) << "no pseudo-terminal";
    idle("connected");
    FillRing(BytesFor(50));
    idle("ring half full");
    StartPaste("some text\r");
    idle("pasting");
}

} // namespace
