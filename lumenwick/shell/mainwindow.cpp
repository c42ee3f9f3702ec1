#include "shell/mainwindow.h"

#include "common/clock.h"
#include "shell/keyboardstate.h"
#include "shell/dialogs.h"
#include "shell/screenview.h"
#include "shell/settings.h"
#include "shell/statustext.h"
#include "utilities/copyview.h"
#include "serial/portentry.h"
#include "utilities/pastetext.h"
#include "vt/glyphs.h"
#include "vt/keyboard.h"
#include "vt/mouse.h"
#include "vt/palettefile.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <sys/ioctl.h>

namespace {

// Texts built from paths and names keep their UTF-8, as the system spells them.
QString fromBytes(const std::string& s) { return QString::fromStdString(s); }

// The cursor marker is on for the first half of each second; while connected the device's
// path is checked at the same moments, so that the two share their wake-ups.
constexpr int HalfSecond = 500;
constexpr int PumpBudgetMs = 30;       // a slice of received bytes, then the window's turn
constexpr int VolumeOverlayMs = 3000;  // how long the bell-volume overlay stays up
constexpr int ReadChunk = 250;
constexpr uint8_t Lf = 10;
constexpr QRgb CopyViewBackground = 0xFFC0C0C0;
constexpr QSize CopyViewClosedSize(94, 90); // while closed: its size as designed

void setWindowColour(QWidget* w, QRgb colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(colour));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

} // namespace

MainWindow::MainWindow(Options options, QWidget* parent)
    : QWidget(parent), m_status(this), m_menu(this), m_options(options)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFocusPolicy(Qt::StrongFocus);
    m_link.setErrorHandler([](const std::string& message) { showMessage(message); });
    m_link.setStateHandler([this] { onLinkStateChanged(); });
    buildWidgets();
    connectMenu();
    startUp();
}

MainWindow::~MainWindow() { shutDown(); }

// ---------------------------------------------------------------------------
// Construction

void MainWindow::buildWidgets()
{
    setAutoFillBackground(true);
    setWindowColour(this, Silver);

    m_keyboard = new KeyboardState(this);
    m_frame = new ScreenFrame(this);
    m_view = new ScreenView(m_emulation, this);

    // The cursor marker: a solid block of one cell, the "_" in the same colour.
    m_cursorMarker = new QLabel(QStringLiteral("_"), m_view);
    m_cursorMarker->setAutoFillBackground(true);
    m_cursorMarker->setMargin(0);
    m_cursorMarker->setIndent(0);
    m_cursorMarker->setMouseTracking(true);
    m_cursorMarker->installEventFilter(this);
    m_cursorMarker->hide();

    m_copyView = new QPlainTextEdit(m_view);
    m_copyView->setReadOnly(true);
    m_copyView->setFrameStyle(QFrame::NoFrame);
    m_copyView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_copyView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_copyView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_copyView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_copyView->document()->setDocumentMargin(0);
    m_copyView->installEventFilter(this);
    m_copyView->setToolTip(QStringLiteral("Select the text you want to copy using the mouse,\n"
                                          "then press control-C to copy it to the clipboard.\n"
                                          "When finished, press ENTER to exit this view."));
    m_copyView->resize(CopyViewClosedSize);
    m_copyView->setEnabled(false);
    m_copyView->hide();
    m_copyView->lower();

    // The first thing a new user sees: what to do to begin. It sits over the screen,
    // not in it: nothing of it enters the cells, the copy view or the log.
    m_startHint = new QLabel(m_view);
    QFont hintFont(QStringLiteral("Courier 10 Pitch"));
    hintFont.setStyleHint(QFont::TypeWriter);
    hintFont.setPixelSize(11);
    m_startHint->setFont(hintFont);
    m_startHint->setAlignment(Qt::AlignCenter);
    QPalette hintPalette = m_startHint->palette();
    hintPalette.setColor(QPalette::WindowText, QColor(Silver));
    m_startHint->setPalette(hintPalette);
    m_startHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_startHint->hide();

    m_volumeOverlay = new QWidget(m_view);
    setWindowColour(m_volumeOverlay, Silver);
    auto* layout = new QVBoxLayout(m_volumeOverlay);
    layout->setContentsMargins(0, 0, 0, 0);
    m_volumeLabel = new QLabel(m_volumeOverlay);
    QFont font(QStringLiteral("Courier 10 Pitch"));
    font.setStyleHint(QFont::TypeWriter);
    font.setBold(true);
    font.setPointSize(16);
    m_volumeLabel->setFont(font);
    m_volumeLabel->setMargin(20);
    m_volumeLabel->setAlignment(Qt::AlignCenter);
    QPalette pal = m_volumeLabel->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    m_volumeLabel->setPalette(pal);
    layout->addWidget(m_volumeLabel);
    m_volumeOverlay->hide();
    // The overlay is not the screen: the mouse over it reports nothing to the device.
    m_volumeOverlay->installEventFilter(this);

    connect(m_view, &ScreenView::mouseMoved, this, [this](QMouseEvent* e) {
        const QSize cell = m_emulation.screen().cellSize();
        m_mouseCell = moveCell(e->position().x(), e->position().y(), cell.width(), cell.height());
        scheduleFrame();
    });
    // The mouse cell shows while the pointer is over the screen, from the next frame on.
    connect(m_view, &ScreenView::hoverChanged, this, &MainWindow::scheduleFrame);
    auto click = [this](bool press, QMouseEvent* e) {
        const QSize cell = m_emulation.screen().cellSize();
        mouseClicked(press, clickCell(e->position().x(), e->position().y(), cell.width(), cell.height()), e->button(),
                     e->modifiers());
    };
    connect(m_view, &ScreenView::mousePressed, this, [click](QMouseEvent* e) { click(true, e); });
    connect(m_view, &ScreenView::mouseReleased, this, [click](QMouseEvent* e) { click(false, e); });

    // Nothing ticks for its own sake: each timer runs only while what it serves can change.
    // The status timer wakes for what changes with time alone (the blink, the age labels),
    // the frame timer paints what changed at most once a frame, the pump runs while the
    // ring holds bytes, the paste timer while a paste runs, the presence check while
    // connected.
    m_statusTimer.setSingleShot(true);
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setInterval(0);
    m_frameTimer.setSingleShot(true);
    m_pasteTimer.setInterval(Paste::ActiveInterval);
    m_overlayTimer.setSingleShot(true);
    m_overlayTimer.setInterval(VolumeOverlayMs);
    for (QTimer* t : {&m_statusTimer, &m_frameTimer, &m_pasteTimer, &m_overlayTimer})
        t->setTimerType(Qt::PreciseTimer);
    connect(&m_statusTimer, &QTimer::timeout, this, &MainWindow::onClockTick);
    connect(&m_pumpTimer, &QTimer::timeout, this, &MainWindow::onPumpTick);
    connect(&m_frameTimer, &QTimer::timeout, this, &MainWindow::onFrame);
    connect(&m_pasteTimer, &QTimer::timeout, this, &MainWindow::onPasteTick);
    connect(&m_overlayTimer, &QTimer::timeout, this, &MainWindow::onVolumeOverlayTimeout);
    connect(m_keyboard, &KeyboardState::changed, this, &MainWindow::scheduleFrame);

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            onActivated();
        else if (s == Qt::ApplicationInactive)
            onDeactivated();
    });
}

void MainWindow::connectMenu()
{
    const ContextMenu& m = m_menu;
    connect(m.menu, &QMenu::aboutToShow, this, &MainWindow::onMenuAboutToShow);
    // A command changes what the status line shows (logging, the paste count, the link):
    // the next picture follows it, whatever else is quiet.
    connect(m.menu, &QMenu::triggered, this, &MainWindow::scheduleFrame);
    connect(m.connectAction, &QAction::triggered, this, [this] { connectToDevice(true); });
    connect(m.disconnectAction, &QAction::triggered, this, [this] { m_connection.disconnect(); });
    connect(m.startLogAction, &QAction::triggered, this, &MainWindow::startLog);
    connect(m.stopLogAction, &QAction::triggered, this, [this] { m_log.close(); });
    connect(m.copyViewAction, &QAction::triggered, this, &MainWindow::openCopyView);
    connect(m.pasteClipboardAction, &QAction::triggered, this, &MainWindow::pasteFromClipboard);
    connect(m.pasteFileAction, &QAction::triggered, this, &MainWindow::pasteFromFile);
    connect(m.cancelPasteAction, &QAction::triggered, this, [this] { m_paste.cancel(); });
    connect(m.screenFontAction, &QAction::triggered, this, &MainWindow::chooseScreenFont);
    for (size_t i = 0; i < m.fontColourActions.size(); ++i)
        connect(m.fontColourActions[i], &QAction::triggered, this, [this, i] { chooseFontColour(int(i) + 1); });
    for (size_t i = 0; i < m.dimActions.size(); ++i)
        connect(m.dimActions[i], &QAction::triggered, this, [this, i] { chooseDimMode(DimMode(i)); });
    auto clear = [this](auto what) {
        return [this, what] {
            what();
            syncScreen();
        };
    };
    connect(m.clearGraphicsAction, &QAction::triggered, this, clear([this] { m_emulation.graphics().clear(); }));
    connect(m.clearTextAction, &QAction::triggered, this, clear([this] { m_emulation.screen().clearScreen(); }));
    connect(m.clearRingAction, &QAction::triggered, this, clear([this] { m_ring.clear(); }));
    connect(m.resetAction, &QAction::triggered, this, clear([this] { resetTerminal(); }));
    for (size_t i = 0; i < m.diagnosticsActions.size(); ++i)
        connect(m.diagnosticsActions[i], &QAction::triggered, this,
                [this, i] { chooseDiagnostics(Diagnostics::Mode(i)); });
    connect(m.exitAction, &QAction::triggered, this, &QWidget::close);
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void MainWindow::placeLayers()
{
    const QSize cell = m_emulation.screen().cellSize();
    const int top = m_status.height();
    const int w = ScreenColumns * cell.width(), h = ScreenRows * cell.height();
    m_frame->setGeometry(0, top + 2, w + 4, h + 4);
    m_view->setGeometry(2, top + 4, w, h);
    m_cursorMarker->resize(cell);
    if (!m_startHint->isHidden())
        showStartHint();
}

void MainWindow::startUp()
{
    setWindowTitle(QStringLiteral("Lumenwick"));
    m_applicationTitle = QStringLiteral("Lumenwick");
    setWindowIconText(m_applicationTitle);

    // The remembered settings over the defaults.
    Settings settings;
    loadSettings(settingsPath(), settings);
    m_link.setLast(settings.lastPort, settings.lastBaud);
    m_screenFont = settings.font;
    Screen& screen = m_emulation.screen();
    screen.restoreFontColour(settings.fontColour);
    screen.setDimMode(settings.dimMode);
    m_bell.setVolume(settings.bellVolume);
    m_cursorMarker->setFont(m_screenFont);
    updateMenuChecks();

    // The palette: built in, or from the file beside the executable; then the swap.
    Palette palette = DefaultPalette;
    const QString paletteFile = m_options.paletteFile.isEmpty()
                                    ? paletteFilePath(QCoreApplication::applicationFilePath())
                                    : m_options.paletteFile;
    if (loadPaletteFile(paletteFile, palette) == PaletteFileResult::Bad)
        showMessage("\r      Error reading .PAL file, using default VT palette      \r");
    screen.setUpPalette(palette);

    m_emulation.setFont(m_screenFont, settings.cell);
    placeLayers();
    // Until the first activation the window sizes itself to its contents.
    resize(std::max(m_status.right(), m_frame->geometry().right() + 1), m_frame->geometry().bottom() + 1);

    m_cursorMarker->move(0, 0);
    QPalette red = m_cursorMarker->palette();
    red.setColor(QPalette::Window, QColor(Red));
    red.setColor(QPalette::WindowText, QColor(Red));
    m_cursorMarker->setPalette(red);
    m_cursorMarker->raise();

    m_dialogFolder = startFolder(QCoreApplication::applicationFilePath());

    screen.clearScreen();
    m_emulation.graphics().setInk(255, 0, 0, 1);
    m_emulation.graphics().clear();
    screen.cursorTo(1, 1);
    const int64_t now = nowMs();
    m_link.stampTimes(now);
    m_paste.noteEscapeSequence(now);

    m_connection.promptOpening = [this] { onDeactivated(); };
    m_connection.promptClosed = [this] { onActivated(); };

    resume();
    if (m_options.startBell)
        m_bell.start();
    if (QScreen* s = QWidget::screen(); s && s->refreshRate() > 0)
        m_frameInterval = std::clamp(int(2000 / s->refreshRate()), 4, 50);
    setWindowState(Qt::WindowMinimized);
    showStartHint();
    syncScreen();
    m_startedUp = true;
}

void MainWindow::showStartHint()
{
    QString text = QStringLiteral("Right-click the screen and choose CONNECT to open a serial port");
    if (!m_link.lastPort().empty()) {
        const QString port = fromBytes(formatPortEntry(m_link.lastPort(), m_link.lastBaud()));
        const QString lead = QStringLiteral(";  Ctrl+Space reopens ");
        // A long path gives way in its middle, so that the hint stays one line.
        const QFontMetrics metrics(m_startHint->font());
        const int room = m_view->width() - metrics.horizontalAdvance(text + lead + '.') - 2 * metrics.averageCharWidth();
        text += lead + metrics.elidedText(port, Qt::ElideMiddle, std::max(room, 0)) + '.';
    } else {
        text += '.';
    }
    m_startHint->setText(text);
    m_startHint->setGeometry(0, (ScreenRows / 2 - 1) * m_emulation.screen().cellSize().height(), m_view->width(),
                             m_emulation.screen().cellSize().height());
    m_startHint->show();
}

void MainWindow::shutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    pause();
    Settings settings;
    settings.lastPort = m_link.lastPort();
    settings.lastBaud = m_link.lastBaud();
    settings.font = m_screenFont;
    settings.cell = m_emulation.screen().cellSize();
    settings.fontColour = m_emulation.screen().fontColour();
    settings.dimMode = m_emulation.screen().dimMode();
    settings.bellVolume = m_bell.volume();
    switch (saveSettings(settingsPath(), settings)) {
    case SaveResult::Saved: break;
    case SaveResult::NoDirectory: showMessage("\r      Failed to create config directory      \r"); break;
    case SaveResult::WriteFailed: showMessage("\r      Failed to write to config file      \r"); break;
    }
    m_log.close();
    m_link.close();
    // The device gets a moment to see its line drop before the process goes.
    QThread::msleep(200);
}

void MainWindow::resume()
{
    m_paused = false;
    onLinkStateChanged();
    if (m_paste.isActive())
        m_pasteTimer.start();
    schedulePump();
    scheduleFrame();
    armStatusTimer();
}

void MainWindow::pause()
{
    m_paused = true;
    for (QTimer* t : {&m_statusTimer, &m_pumpTimer, &m_frameTimer, &m_pasteTimer})
        t->stop();
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
}

void MainWindow::onLinkStateChanged()
{
    const bool connected = m_link.isConnected();
    if (m_readNotifier && (!connected || m_readNotifier->socket() != m_link.fd())) {
        // It may be the notifier's own signal that closed the link.
        m_readNotifier->setEnabled(false);
        m_readNotifier->deleteLater();
        m_readNotifier = nullptr;
    }
    if (!m_readNotifier) {
        m_hungUp = false;
        m_hungUpSince = 0;
    }
    if (connected)
        m_startHint->hide();
    if (connected && !m_readNotifier) {
        m_readNotifier = new QSocketNotifier(m_link.fd(), QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &MainWindow::onReadable);
    }
    watchLine();
    scheduleFrame();
    armStatusTimer();
}

// The line is read while it can give bytes and the ring can take them; a full ring leaves
// them in the line until the pump has made room.
void MainWindow::watchLine()
{
    if (m_readNotifier)
        m_readNotifier->setEnabled(!m_paused && !m_hungUp && !m_ring.isFull());
}

void MainWindow::schedulePump()
{
    if (!m_paused && !m_ring.isEmpty() && !m_pumpTimer.isActive())
        m_pumpTimer.start();
}

void MainWindow::scheduleFrame()
{
    if (m_paused || m_frameTimer.isActive())
        return;
    // At most one picture a frame: however fast bytes come, the screen is painted at the
    // display's pace, and at once when it has been quiet for a frame.
    const int64_t since = nowMs() - m_lastFrameAt;
    m_frameTimer.start(int(std::clamp<int64_t>(m_frameInterval - since, 0, m_frameInterval)));
}

void MainWindow::onFrame()
{
    m_lastFrameAt = nowMs();
    presentScreen();
    onStatusTick();
}

void MainWindow::onReadable()
{
    if (m_ring.isFull()) {
        watchLine();
        return;
    }
    if (drainDevice() > 0) {
        m_hungUpSince = 0;
        schedulePump();
        return;
    }
    if (m_readNotifier && m_link.isConnected() && m_link.hungUp()) {
        // Readable, yet nothing to read: the line has hung up (an adapter pulled out). It
        // is not watched again before the presence check's next turn, or it would wake the
        // window without end; a device that has gone says so at once.
        m_hungUp = true;
        if (m_hungUpSince == 0)
            m_hungUpSince = nowMs();
        watchLine();
        m_connection.checkPresence();
    }
}

void MainWindow::onActivated() { m_view->setFocusMarkerShown(false); }

void MainWindow::onFirstActivation()
{
    if (!m_firstActivation || !m_startedUp)
        return;
    m_firstActivation = false;
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // Only a new screen font changes the size from now on.
    setFixedSize(size());
    m_volumeOverlay->hide();
}

void MainWindow::onDeactivated() { m_view->setFocusMarkerShown(true); }

void MainWindow::onMenuAboutToShow()
{
    const bool connected = m_link.isConnected();
    m_menu.connectAction->setVisible(!connected);
    m_menu.disconnectAction->setVisible(connected);
    m_menu.startLogAction->setVisible(!m_log.isActive());
    m_menu.stopLogAction->setVisible(m_log.isActive());
    m_menu.pasteMenu->menuAction()->setVisible(!m_paste.isActive());
    m_menu.cancelPasteAction->setVisible(m_paste.isActive());
    updateMenuChecks();
}

void MainWindow::updateMenuChecks()
{
    const Screen& screen = m_emulation.screen();
    m_menu.fontColourActions[size_t(screen.fontColour() - 1)]->setChecked(true);
    m_menu.dimActions[size_t(screen.dimMode())]->setChecked(true);
    m_menu.diagnosticsActions[size_t(m_diagnostics.mode())]->setChecked(true);
}

// ---------------------------------------------------------------------------
// What the emulation hands out

void MainWindow::send(std::string_view bytes)
{
    if (bytes.empty() || !m_link.isConnected() || m_paste.isActive())
        return;
    m_link.write(bytes);
}

void MainWindow::EmulationEvents::reply(std::string_view bytes) { w.send(bytes); }

void MainWindow::EmulationEvents::bell() { w.m_bell.ring(); }

void MainWindow::EmulationEvents::displayed(uint8_t b) { w.m_log.write(b); }

void MainWindow::EmulationEvents::sequenceAccepted(Introducer introducer, std::string_view bytes)
{
    if (introducer == Introducer::Escape) {
        w.m_diagnostics.sequence(true, "<ESC>", bytes);
        w.m_paste.noteEscapeSequence(nowMs());
    } else {
        w.m_diagnostics.sequence(true, "<DLE>", bytes);
    }
}

void MainWindow::EmulationEvents::sequenceRejected(Introducer introducer, std::string_view bytes)
{
    w.m_diagnostics.sequence(false, introducer == Introducer::Escape ? "<ESC>" : "<DLE>", bytes);
}

// ---------------------------------------------------------------------------
// Menu commands

void MainWindow::connectToDevice(bool prompt)
{
    if (m_connection.connect(prompt))
        m_paste.noteEscapeSequence(nowMs());
    syncScreen();
}

void MainWindow::startLog()
{
    const QString path = promptSaveFile(m_dialogFolder);
    if (path.isEmpty())
        return;
    const std::string file = path.toLocal8Bit().toStdString();
    if (!m_log.start(file))
        showMessage("\r      Could not open file:      \r      " + QFileInfo(path).fileName().toLocal8Bit().toStdString() +
                    "      \r");
}

bool MainWindow::copyViewOpen() const { return m_copyView->isVisible(); }

void MainWindow::openCopyView()
{
    const QSize cell = m_emulation.screen().cellSize();
    m_copyView->resize(ScreenColumns * cell.width(), ScreenRows * cell.height());
    QFont f = m_screenFont;
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    m_copyView->setFont(f);
    QPalette pal = m_copyView->palette();
    pal.setColor(QPalette::Base, QColor(CopyViewBackground));
    pal.setColor(QPalette::Text, Qt::black);
    m_copyView->setPalette(pal);
    m_copyView->setPlainText(copyViewText(m_emulation.screen()));
    m_menuEnabled = false;
    m_copyViewKeyPressed = false;
    m_copyView->setEnabled(true);
    m_copyView->show();
    m_copyView->raise();
    m_copyView->setFocus();
}

void MainWindow::closeCopyView()
{
    m_copyView->clear();
    m_copyView->setEnabled(false);
    m_copyView->hide();
    m_copyView->resize(CopyViewClosedSize);
    m_menuEnabled = true;
    setFocus();
}

void MainWindow::pasteFromClipboard()
{
    if (!m_paste.isActive())
        startPaste(QGuiApplication::clipboard()->text().toUtf8().toStdString());
}

void MainWindow::pasteFromFile()
{
    if (m_paste.isActive())
        return;
    const QString path =
        promptOpenFile(m_dialogFolder, QStringLiteral("Text Files (*.txt);;Basic Files (*.bas);;All Files (*)"));
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    startPaste(fileTextToLines(f.readAll().toStdString()));
}

void MainWindow::chooseScreenFont()
{
    // The layers are rebuilt while the dialog's answer is applied: no tick may touch them.
    const bool wasPaused = m_paused;
    pause();
    QCoreApplication::processEvents();

    const QFont previous = m_screenFont;
    QFont chosen = m_screenFont;
    bool applied = false;
    if (promptFont(chosen)) {
        chosen.setBold(false);
        chosen.setItalic(false);
        chosen.setUnderline(false);
        chosen.setStrikeOut(false);
        m_cursorMarker->setFont(chosen);
        const QSize cell = measureCell(chosen);
        const QSize layer = m_emulation.screen().layer().size();
        if (cell.width() < 8) {
            showMessage("\r      Selected font size is too small      \r");
        } else {
            const int newWidth = width() - layer.width() + ScreenColumns * cell.width();
            const int newHeight = height() - layer.height() + ScreenRows * cell.height();
            QRect area(0, 0, 1 << 20, 1 << 20);
            if (QScreen* s = screen())
                area = s->availableGeometry();
            if (newWidth > area.width() || newHeight > area.height()) {
                showMessage("\r      Selected font size is too large      \r\r      need: " + std::to_string(newWidth) +
                            " x " + std::to_string(newHeight) + " pixels      \r      have: " +
                            std::to_string(area.width()) + " x " + std::to_string(area.height()) + " pixels      \r");
            } else {
                setMinimumSize(0, 0);
                setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                QCoreApplication::processEvents();
                m_screenFont = chosen;
                m_emulation.setFont(chosen, cell);
                placeLayers();
                setFixedSize(newWidth, newHeight);
                resetTerminal();
                applied = true;
            }
        }
    }
    if (!applied)
        m_cursorMarker->setFont(previous);
    syncScreen();
    m_view->update();
    if (!wasPaused)
        resume();
}

void MainWindow::chooseFontColour(int item)
{
    m_emulation.screen().chooseFontColour(item);
    updateMenuChecks();
    syncScreen();
}

void MainWindow::chooseDimMode(DimMode mode)
{
    m_emulation.screen().setDimMode(mode);
    updateMenuChecks();
}

void MainWindow::chooseDiagnostics(Diagnostics::Mode mode)
{
    m_diagnostics.setMode(mode);
    updateMenuChecks();
}

void MainWindow::resetTerminal()
{
    m_log.close();
    m_ring.clear();
    m_paste.cancel();
    m_emulation.reset();
}

// ---------------------------------------------------------------------------
// Timers

int MainWindow::drainDevice()
{
    uint8_t chunk[ReadChunk];
    int total = 0;
    while (m_link.isConnected()) {
        // Only what the ring has room for: the rest waits in the line (and the device's
        // writes wait for it), so nothing is lost however far the screen falls behind.
        const int room = std::min(ReadChunk, m_ring.room());
        if (room == 0) {
            watchLine();
            break;
        }
        const int n = m_link.read(chunk, room);
        if (n <= 0)
            break;
        total += n;
        m_diagnostics.receivedBlock(chunk, n);
        for (int i = 0; i < n; ++i) {
            m_ring.put(chunk[i]);
            if (chunk[i] == Lf)
                m_paste.lineFeedReceived();
        }
    }
    return total;
}

void MainWindow::onPumpTick()
{
    // A message box opened while a byte is being processed runs a nested event loop; a
    // nested tick must not interleave its bytes with the ones still being handed on.
    if (m_pumping)
        return;
    m_pumping = true;
    m_emulation.screen().setGlyphsPaused(m_ring.nearlyFull());
    const int64_t start = nowMs();
    uint8_t b;
    while (elapsedMs(start) < PumpBudgetMs && m_ring.take(b))
        m_emulation.receive(b);
    m_pumping = false;
    // Room again: the line is read again. Bytes left over wait for the next slice, after
    // the window has had its turn.
    watchLine();
    schedulePump();
    scheduleFrame();
}

void MainWindow::onPasteTick()
{
    // The pace asks for the idle interval once the paste is over: then nothing is left to do.
    if (m_paste.tick() == Paste::IdleInterval)
        m_pasteTimer.stop();
    scheduleFrame();
}

void MainWindow::startPaste(const std::string& text)
{
    m_paste.start(text);
    if (m_paste.isActive() && !m_paused && !m_pasteTimer.isActive())
        m_pasteTimer.start();
    scheduleFrame();
}

void MainWindow::onPresenceTick()
{
    m_connection.checkPresence();
    if (!m_hungUp || !m_link.isConnected())
        return;
    // A line that hung up while its path stayed (a link pointed elsewhere, a hang-up from
    // outside) gives nothing any more: once it has lasted a turn, it ends as a failed read.
    // Before that it is looked at once more, at this pace.
    if (nowMs() - m_hungUpSince >= HalfSecond) {
        m_link.failHungUp();
        return;
    }
    m_hungUp = false;
    watchLine();
}

void MainWindow::onVolumeOverlayTimeout()
{
    m_volumeOverlay->hide();
    m_volumeOverlay->move(0, 0);
}

void MainWindow::syncScreen()
{
    presentScreen();
    // The status line follows at the next frame.
    scheduleFrame();
}

void MainWindow::presentScreen()
{
    // The marker shows at once when the cursor moved, unless it is off or a paste runs.
    const Screen& screen = m_emulation.screen();
    if (screen.cursorMoves() != m_cursorMovesSeen) {
        m_cursorMovesSeen = screen.cursorMoves();
        if (screen.cursorEnabled() && !m_paste.isActive())
            m_cursorMarkerShown = true;
    }
    showCursorMarker();

    TextLayer& layer = m_emulation.screen().layer();
    const std::optional<TextLayer::Scroll> scroll = layer.takeScroll();
    QRegion dirty = layer.takeDirty();
    GraphicsLayer& graphics = m_emulation.graphics();
    const bool graphicsChanged = graphics.isVisible() != m_graphicsShown;
    m_graphicsShown = graphics.isVisible();
    if (scroll) {
        const int h = layer.cellSize().height();
        const QRect area(0, (scroll->top - 1) * h, layer.width(), (scroll->bottom - scroll->top + 1) * h);
        if (graphics.isVisible() || graphicsChanged) {
            // The graphics stay where they are while the text moves under them.
            dirty += area;
        } else {
            // Text alone moves: the window moves the pixels it has and paints only the
            // rows that came in (already among the dirty ones).
            m_view->scroll(0, -scroll->rows * h, area);
            if (m_view->focusMarkerShown())
                dirty += m_view->focusMarkerRect() & area;
        }
    }
    if (graphicsChanged)
        dirty = m_view->rect();
    else if (graphics.isVisible())
        dirty += graphics.dirty();
    graphics.takeDirty();
    if (!dirty.isEmpty())
        m_view->update(dirty);
    m_frame->setColour(toRgb(screen.background()));
}

void MainWindow::onStatusTick()
{
    updateClocks();
    updateStatus();
    showCursorMarker();
    armStatusTimer();
}

void MainWindow::onClockTick()
{
    updateClocks();
    showCursorMarker();
    armStatusTimer();
}

// What changes with time alone: the presence check, the blink, the age labels.
void MainWindow::updateClocks()
{
    // While connected: has the device's path gone? At most every half second.
    const int64_t now = nowMs();
    if (m_link.isConnected() && now >= m_nextPresenceCheck) {
        m_nextPresenceCheck = (now / HalfSecond + 1) * HalfSecond;
        onPresenceTick();
    }

    // Blink: on for half of each second, and on through a phase in which the cursor moved.
    const Screen& screen = m_emulation.screen();
    const bool phase = (now % 1000) < 500;
    if (phase != m_blinkPhase) {
        const bool moved = screen.cursorMoves() != m_cursorMovesAtBlink;
        m_cursorMarkerShown = (phase || moved) && screen.cursorEnabled() && !m_paste.isActive();
        m_cursorMovesAtBlink = screen.cursorMoves();
        m_cursorMovesSeen = screen.cursorMoves();
        m_blinkPhase = phase;
    }

    // Formatting a caption at every wake-up was most of what a resting terminal cost, so
    // each text is built only when what it shows has changed.
    StatusLine& s = m_status;
    const bool online = m_link.isConnected();
    const int64_t sinceReceive = elapsedMs(m_link.lastReceiveAt()), sinceSend = elapsedMs(m_link.lastSendAt());
    if (m_captionSource.receiveAge != durationUnit(sinceReceive)) {
        m_captionSource.receiveAge = durationUnit(sinceReceive);
        s.setText(s.receiveAgeLabel, fromBytes(durationText(sinceReceive)));
    }
    s.setShown(s.receiveAgeLabel, online);
    if (m_captionSource.sendAge != durationUnit(sinceSend)) {
        m_captionSource.sendAge = durationUnit(sinceSend);
        s.setText(s.sendAgeLabel, fromBytes(durationText(sinceSend)));
    }
    s.setShown(s.sendAgeLabel, online);
}

// What changes only when something happens: keys, bytes, the mouse, the link, a paste.
void MainWindow::updateStatus()
{
    StatusLine& s = m_status;
    const Screen& screen = m_emulation.screen();

    // The marker is lime while typed letters come out as capitals. Caps Lock counts
    // whichever window has the keyboard; Shift only while this one has it.
    const bool shift = isActiveWindow() ? m_keyboard->shift()
                                        : bool(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    const QRgb colour = (shift != m_keyboard->capsLock()) ? Lime : Red;
    const QPalette& markerPalette = m_cursorMarker->palette();
    if (markerPalette.color(QPalette::Window).rgb() != colour ||
        markerPalette.color(QPalette::WindowText).rgb() != colour) {
        QPalette pal = markerPalette;
        pal.setColor(QPalette::Window, QColor(colour));
        pal.setColor(QPalette::WindowText, QColor(colour));
        m_cursorMarker->setPalette(pal);
        ++s.writes;
    }

    // The mouse cell shows while the pointer is over the screen; Qt tracks that without
    // asking the X server.
    s.setShown(s.mouseCellLabel, m_view->underMouse());

    // Caption and application title.
    const bool online = m_link.isConnected();
    if (m_shownOnline != online) {
        if (!online) {
            setWindowTitle(QString::fromLatin1(OfflineCaption));
            m_applicationTitle = QStringLiteral("offline");
        } else {
            setWindowTitle(fromBytes(connectedCaption(m_link.port(), m_link.baud())));
            m_applicationTitle = fromBytes(connectedTitle(m_link.port(), m_link.baud()));
            s.setBackground(s.onlineLabel, Lime);
        }
        setWindowIconText(m_applicationTitle);
        ++s.writes;
        m_shownOnline = online;
    }

    auto changed = [](auto& last, const auto& now) {
        if (last == now)
            return false;
        last = now;
        return true;
    };
    const CellPosition cursor = screen.cursor();
    if (changed(m_captionSource.cursor, std::tuple(screen.lastChar(), cursor.row, cursor.column, m_lastKey)))
        s.setText(s.cursorLabel, fromBytes(cursorStatusText(screen.lastChar(), cursor.row, cursor.column, m_lastKey)));
    m_ring.updateUsage();
    if (changed(m_captionSource.usage, m_ring.usage())) {
        s.setText(s.ringUsageLabel, fromBytes(usageText(m_ring.usage())));
        s.setBackground(s.ringUsageLabel, usageColour(m_ring.usage()));
    }

    s.setShown(s.onlineLabel, online);
    s.setShown(s.loggingLabel, m_log.isActive());
    if (changed(m_captionSource.paste, std::pair(m_paste.length(), m_paste.position()))) {
        const QString remaining = fromBytes(pasteCountText(m_paste.length(), m_paste.position()));
        if (s.pasteCountLabel->text() != remaining) {
            s.setText(s.pasteCountLabel, remaining);
            // Lime while the device is quiet on escape sequences: the paste goes by lines.
            s.setBackground(s.pasteCountLabel, elapsedMs(m_paste.lastEscapeSequenceAt()) > 500 ? Lime : Aqua);
        }
    }
    s.setShown(s.pasteCountLabel, m_paste.isActive());
    if (changed(m_captionSource.mouse, std::pair(m_mouseCell.column, m_mouseCell.row)))
        s.setText(s.mouseCellLabel, fromBytes(mouseCellText(m_mouseCell.column, m_mouseCell.row)));
}

// The marker over the cursor's cell (a pending wrap shows on the last column), shown or not.
void MainWindow::showCursorMarker()
{
    const Screen& screen = m_emulation.screen();
    const QSize cell = screen.cellSize();
    const CellPosition at = screen.cursorCell();
    const QPoint place((std::clamp(at.column, 1, ScreenColumns) - 1) * cell.width(),
                       (std::clamp(at.row, 1, ScreenRows) - 1) * cell.height());
    if (m_cursorMarker->pos() != place) {
        m_cursorMarker->move(place);
        ++m_status.writes;
    }
    if (m_cursorMarker->isVisible() != m_cursorMarkerShown && !isHidden())
        m_status.setShown(m_cursorMarker, m_cursorMarkerShown);
}

void MainWindow::armStatusTimer()
{
    if (m_paused)
        return;
    const Screen& screen = m_emulation.screen();
    const int64_t now = nowMs();
    int64_t due[3] = {INT64_MAX, INT64_MAX, INT64_MAX};
    // The marker blinks while it can show: on at each whole second, off at each half; and
    // while connected the device's path is checked at each half second.
    if (m_cursorMarkerShown || (screen.cursorEnabled() && !m_paste.isActive()) || m_link.isConnected())
        due[0] = (now / HalfSecond + 1) * HalfSecond;
    if (m_link.isConnected()) {
        const int64_t since[2] = {m_link.lastReceiveAt(), m_link.lastSendAt()};
        for (int i = 0; i < 2; ++i)
            if (const int64_t change = nextDurationChange(now - since[i]); change != INT64_MAX)
                due[1 + i] = since[i] + change;
    }
    const int64_t next = *std::min_element(std::begin(due), std::end(due));
    if (next == INT64_MAX) {
        m_statusTimer.stop();
        return;
    }
    // Changes that fall within one frame of each other share a wake-up: a label that shows
    // its new text a few milliseconds late is not a frame late.
    int64_t wake = next;
    for (const int64_t d : due)
        if (d != INT64_MAX && d - next < m_frameInterval)
            wake = std::max(wake, d);
    m_statusTimer.start(int(std::clamp<int64_t>(wake - now, 0, 3600000)));
}

// ---------------------------------------------------------------------------
// Keyboard

void MainWindow::deliverKeyText(const std::string& text)
{
    if (m_paste.isActive() || text.empty())
        return;
    if (m_link.isConnected()) {
        m_link.write(text);
        return;
    }
    // Offline the window is a typewriter: what would be sent is shown instead.
    for (char c : wrapOfflineEcho(text))
        m_emulation.show(uint8_t(c));
}

void MainWindow::keyPressChar(uint8_t c)
{
    m_lastKey = c;
    if (m_paste.isActive())
        return;
    if (m_link.isConnected())
        m_link.write(&c, 1);
    else
        m_emulation.show(c);
}

void MainWindow::showVolumeOverlay()
{
    QString text = fromBytes(volumeOverlayText(m_bell.volume()));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_volumeLabel->setText(text);
    m_volumeOverlay->adjustSize();
    m_volumeOverlay->move((m_view->width() - m_volumeOverlay->width()) / 2,
                          (m_view->height() - m_volumeOverlay->height()) / 2);
    m_volumeOverlay->show();
    m_volumeOverlay->raise();
    m_overlayTimer.start();
}

void MainWindow::keyDown(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    m_startHint->hide();
    key = normalizedKey(key);
    modifiers = keyModifiers(modifiers);
    if (copyViewOpen()) {
        if (key == Qt::Key_Return || key == Qt::Key_Escape)
            m_copyViewKeyPressed = true;
        return;
    }
    const KeyDownResult down = keyDownText(key, modifiers);
    if (down.lastKey)
        m_lastKey = *down.lastKey;
    deliverKeyText(down.text);
    // Keys the key-down table sends itself (Tab, Delete), consumed chords and hotkey
    // chords deliver no character.
    if (!down.consumed && !sentOnKeyDown(key) && !isHotkeyChord(key, modifiers)) {
        for (QChar ch : text)
            if (ch.unicode() < 256)
                keyPressChar(uint8_t(ch.unicode()));
    }
    syncScreen();
}

void MainWindow::runHotkey(int key, Qt::KeyboardModifiers modifiers)
{
    const bool alt = modifiers & Qt::AltModifier, ctrl = modifiers & Qt::ControlModifier,
               shifted = modifiers & Qt::ShiftModifier;
    if (alt && !ctrl && !shifted) {
        switch (key) {
        case Qt::Key_1: m_link.setModemLines(true, TIOCM_DTR); break;
        case Qt::Key_2: m_link.setModemLines(false, TIOCM_DTR); break;
        case Qt::Key_3: m_link.setModemLines(true, TIOCM_RTS); break;
        case Qt::Key_4: m_link.setModemLines(false, TIOCM_RTS); break;
        case Qt::Key_A: m_ring.clear(); break;
        case Qt::Key_B: m_link.sendBreak(); break;
        case Qt::Key_C: m_emulation.graphics().clear(); break;
        case Qt::Key_D: m_emulation.screen().clearScreen(); break;
        case Qt::Key_L:
            if (m_log.isActive())
                m_log.close();
            else if (!m_log.resume())
                showMessage("\r      Failed to append to log file      \r");
            break;
        case Qt::Key_M:
            if (m_menuEnabled)
                m_menu.menu->popup(QCursor::pos());
            break;
        case Qt::Key_P: pasteFromClipboard(); break;
        case Qt::Key_R: resetTerminal(); break;
        case Qt::Key_U: m_emulation.screen().setCursorEnabled(!m_emulation.screen().cursorEnabled()); break;
        case Qt::Key_Z: m_paste.cancel(); break;
        case Qt::Key_Comma:
            m_bell.stepVolume(-5);
            showVolumeOverlay();
            break;
        case Qt::Key_Period:
            m_bell.stepVolume(+5);
            showVolumeOverlay();
            break;
        default: break;
        }
    } else if (ctrl && !alt && !shifted) {
        switch (key) {
        case Qt::Key_Space:
            if (m_connection.toggle())
                m_paste.noteEscapeSequence(nowMs());
            break;
        // The screen is always composed off screen before it is shown, so these two
        // change nothing any more; they answer as they always did.
        case Qt::Key_1: showMessage("\r      Double Buffering is OFF      \r"); break;
        case Qt::Key_2: showMessage("\r      Double Buffering is ON      \r"); break;
        case Qt::Key_8: {
            const QSize cell = m_emulation.screen().cellSize();
            showMessage(statisticsText(m_screenFont.family().toStdString(), cell.width(), cell.height(),
                                       m_link.isConnected(), nowMs(), m_link.connectedAt(), m_link.lastReceiveAt(),
                                       m_link.lastSendAt(), m_paste.lastDuration()));
            break;
        }
        default: break;
        }
    }
}

void MainWindow::keyUp(int key, Qt::KeyboardModifiers modifiers)
{
    key = normalizedKey(key);
    modifiers = keyModifiers(modifiers);
    if (copyViewOpen()) {
        // Only a key pressed while the view is open closes it: the release of the Return
        // that chose "select/copy text" in the menu must not.
        if ((key == Qt::Key_Return || key == Qt::Key_Escape) && m_copyViewKeyPressed)
            closeCopyView();
        return;
    }
    const std::string text = functionKeyText(key, modifiers);
    runHotkey(key, modifiers);
    deliverKeyText(text);
    syncScreen();
}

bool MainWindow::event(QEvent* e)
{
    // The window's own first activation, not the application's: a message box during
    // start-up activates the application before this window has its size.
    if (e->type() == QEvent::WindowActivate)
        onFirstActivation();
    // Tab belongs to the device, not to focus navigation.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::event(e);
}

void MainWindow::keyPressEvent(QKeyEvent* e)
{
    keyDown(e->key(), e->modifiers(), e->text());
    e->accept();
}

void MainWindow::keyReleaseEvent(QKeyEvent* e)
{
    if (e->isAutoRepeat())
        return;
    keyUp(e->key(), e->modifiers());
    e->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_copyView) {
        if (e->type() == QEvent::KeyPress) {
            const int key = normalizedKey(static_cast<QKeyEvent*>(e)->key());
            if (copyViewOpen() && (key == Qt::Key_Return || key == Qt::Key_Escape))
                m_copyViewKeyPressed = true;
        }
        if (e->type() == QEvent::KeyRelease) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (!k->isAutoRepeat())
                keyUp(k->key(), k->modifiers());
        }
        return false;
    }
    if (watched == m_volumeOverlay) {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            return true;
        default: break;
        }
    }
    if (watched == m_cursorMarker) {
        // A click on the marker is a click on the cursor's cell.
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(e);
            mouseClicked(e->type() != QEvent::MouseButtonRelease, m_emulation.screen().cursorCell(), m->button(),
                         m->modifiers());
            return true;
        }
        case QEvent::MouseMove:
            m_mouseCell = m_emulation.screen().cursorCell();
            scheduleFrame();
            return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------
// Mouse

void MainWindow::mouseClicked(bool press, CellPosition cell, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    const uint16_t mode = m_emulation.mouseMode();
    if (!m_link.isConnected() || mode == 0 || button != Qt::LeftButton || m_paste.isActive())
        return;
    m_mouseCell = cell;
    if (cell.column < 1 || cell.column > ScreenColumns || cell.row < 1 || cell.row > ScreenRows)
        return;
    const int m = mouseModifierValue(modifiers & Qt::ShiftModifier, modifiers & Qt::AltModifier,
                                     modifiers & Qt::ControlModifier);
    send(press ? pressReport(mode, m, cell.column, cell.row) : releaseReport(mode, m, cell.column, cell.row));
}

void MainWindow::wheelEvent(QWheelEvent* e)
{
    if (copyViewOpen()) {
        e->ignore();
        return;
    }
    // Qt's X11 backend hands a wheel turned with Alt held over as a horizontal turn; the
    // wheel's bytes depend on Shift and the direction only.
    int delta = e->angleDelta().y();
    if (delta == 0 && (e->modifiers() & Qt::AltModifier))
        delta = e->angleDelta().x();
    send(wheelReport(delta, e->modifiers() & Qt::ShiftModifier));
    e->accept();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* e)
{
    if (m_menuEnabled)
        m_menu.menu->popup(e->globalPos());
}
