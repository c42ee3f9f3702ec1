#include "shell/mainwindow.h"

#include "common/clock.h"
#include "render/screenfont.h"
#include "shell/copyview.h"
#include "shell/cursormarker.h"
#include "shell/dialogs.h"
#include "shell/framepacer.h"
#include "shell/keyboardstate.h"
#include "shell/screenview.h"
#include "shell/portsettings.h"
#include "shell/sessionsettings.h"
#include "shell/statuspresenter.h"
#include "shell/statustext.h"
#include "shell/trafficview.h"
#include "shell/userinput.h"
#include "shell/volumeoverlay.h"
#include "vt/palettefile.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>

namespace {
// During a stream the status labels change at most this often: as fast as a person reads.
constexpr int64_t LabelsEveryMs = 250;
} // namespace

// The widgets must exist before startUp(), which uses the commands, the view, the pacer and the
// start hint without checking the pointers.
MainWindow::MainWindow(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_session(TerminalSession::Options{m_options.startBell}),
      m_status(this)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFocusPolicy(Qt::StrongFocus);
    buildWidgets();
    startUp();
}

MainWindow::~MainWindow() { shutDown(); }

// ---------------------------------------------------------------------------
// Construction

void MainWindow::buildWidgets()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(Silver));
    setPalette(pal);
    setAutoFillBackground(true);

    m_keyboard = new KeyboardState(this);
    m_cursor = new CursorMarker(m_session, m_session.beat(), this);
    m_presenter = new StatusPresenter(m_status, *this, m_session, *m_keyboard, *m_cursor, m_session.beat());
    m_presenter->setParent(this);
    m_frame = new ScreenFrame(this);
    m_view = new ScreenView(m_renderer, m_session.emulation().graphics(), *m_cursor, this);
    m_copyView = new CopyView(m_view);
    m_volume = new VolumeOverlay(m_view);
    m_pacer = new FramePacer(this);
    m_startHint = new StartHint(m_session, m_view);

    m_commands = new MenuCommands(m_session, m_renderer, m_screenFont, *m_view, *m_copyView, m_options.listPorts, this);
    const ContextMenu& menu = m_commands->menu();
    connect(m_commands, &MenuCommands::changed, this, &MainWindow::scheduleFrame);
    connect(menu.screenFontAction, &QAction::triggered, this, &MainWindow::chooseScreenFont);
    connect(menu.exitAction, &QAction::triggered, this, &QWidget::close);

    m_input = new UserInput(m_session, *m_copyView,
                            {[this] { m_commands->popUp(QCursor::pos()); },
                             [this] { m_volume->showVolume(m_session.bellVolume()); },
                             [this] { m_commands->showStatistics(); }, [this] { m_commands->pasteFromClipboard(); }},
                            this);
    m_input->takeMouseFrom(*m_view, m_renderer);
    connect(m_input, &UserInput::mouseTaken, this, &MainWindow::scheduleFrame);
    connect(m_input, &UserInput::keyPressed, m_startHint, &QWidget::hide);
    // The mouse cell shows while the pointer is over the screen, from the next frame on.
    connect(m_view, &ScreenView::hoverChanged, this, &MainWindow::scheduleFrame);
    connect(m_cursor, &CursorMarker::changed, this, [this](CellPosition before) {
        m_view->update(m_view->cellRect(before) | m_view->cellRect(m_cursor->cell()));
    });
    connect(m_keyboard, &KeyboardState::changed, this, &MainWindow::scheduleFrame);
    connect(m_copyView, &CopyView::closed, this, [this] { setFocus(); });
    connect(m_pacer, &FramePacer::frame, this, &MainWindow::showPacedFrame);
    m_labelsTimer.setSingleShot(true);
    connect(&m_labelsTimer, &QTimer::timeout, this, &MainWindow::updateLabels);

    connect(&m_session, &TerminalSession::changed, this, &MainWindow::scheduleFrame);
    connect(&m_session, &TerminalSession::message, this, [](const QString& text) { showMessage(text); });
    // A board's own settings are kept as soon as they change.
    connect(&m_session, &TerminalSession::portPreferencesChanged, this, [this] {
        savePortSettings(portSettingsPath(settingsPath()), m_session.portPreferences());
    });
    connect(&m_session, &TerminalSession::linkStateChanged, m_commands, &MenuCommands::updateChecks);
    // The box about a device that went closes by itself once the device is back.
    connect(&m_session, &TerminalSession::deviceLost, this,
            [this](const QString& text) { showMessageUntil(text, &m_session, SIGNAL(reconnected())); });

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            m_view->setFocusMarkerShown(false);
        else if (s == Qt::ApplicationInactive)
            m_view->setFocusMarkerShown(true);
    });
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void MainWindow::placeLayers()
{
    const QSize cell = m_renderer.cellSize();
    const int top = m_status.height();
    const int w = ScreenColumns * cell.width(), h = ScreenRows * cell.height();
    m_frame->setGeometry(0, top + 2, w + 4, h + 4);
    m_view->setGeometry(2, top + 4, w, h);
    m_startHint->follow(cell.height());
}

void MainWindow::startUp()
{
    setWindowTitle(QStringLiteral("Lumenwick"));
    setWindowIconText(QStringLiteral("Lumenwick"));

    // The remembered settings over the defaults.
    Settings settings;
    loadSettings(settingsPath(), settings);
    applySettings(settings, m_session);
    m_session.setPortPreferences(loadPortSettings(portSettingsPath(settingsPath())));
    m_screenFont = settings.font;
    m_commands->updateChecks();

    // The palette: built in, or from the file beside the executable; then the swap.
    Palette palette = DefaultPalette;
    const QString paletteFile = m_options.paletteFile.isEmpty()
                                    ? paletteFilePath(QCoreApplication::applicationFilePath())
                                    : m_options.paletteFile;
    // Only a Bad result brings a message; any other goes on silently with what the palette then
    // holds.
    if (loadPaletteFile(paletteFile, palette) == PaletteFileResult::Bad)
        showMessage("\r      Error reading .PAL file, using default VT palette      \r");
    m_session.emulation().screen().setUpPalette(palette);

    // The font comes first: the graphics size and the layers are both worked out from the
    // renderer's new measures.
    m_renderer.setFont(m_screenFont, settings.cell);
    m_session.emulation().setGraphicsSize(m_renderer.width(), m_renderer.height());
    placeLayers();
    // Until the first activation the window sizes itself to its contents.
    resize(std::max(m_status.right(), m_frame->geometry().right() + 1), m_frame->geometry().bottom() + 1);

    if (QScreen* s = QWidget::screen())
        m_pacer->setRefreshRate(s->refreshRate());
    setWindowState(Qt::WindowMinimized);
    m_startHint->showOnRow(m_renderer.cellSize().height());
    // Comes last because it lets frames through, and showFrame() needs the font, the palette and
    // the layers in place.
    resume();
}

void MainWindow::shutDown()
{
    // Frames and timers stop first, so none of them runs while the settings are written and the
    // line is closed.
    pause();
    // A failed save is reported, but shutdown goes on. The settings are gathered from the session
    // before it is disconnected.
    switch (saveSettings(settingsPath(), settingsOf(m_session, m_screenFont, m_renderer.cellSize()))) {
    case SaveResult::Saved: break;
    case SaveResult::NoDirectory: showMessage("\r      Failed to create config directory      \r"); break;
    case SaveResult::WriteFailed: showMessage("\r      Failed to write to config file      \r"); break;
    }
    m_session.stopLog();
    // The traffic view lets go of the session before the session goes.
    if (TrafficView* traffic = m_commands->trafficView())
        traffic->hide();
    m_session.disconnect();
    // The device gets a moment to see its line drop before the process goes.
    QThread::msleep(200);
}

void MainWindow::resume()
{
    // Cleared before scheduleFrame() below, which does nothing while the flag is set.
    m_paused = false;
    m_session.resume();
    m_cursor->start();
    m_presenter->start();
    scheduleFrame();
}

void MainWindow::pause()
{
    m_paused = true;
    m_session.pause();
    m_cursor->stop();
    m_presenter->stop();
    m_pacer->stop();
    m_labelsTimer.stop();
}

void MainWindow::onFirstActivation()
{
    if (!m_firstActivation)
        return;
    m_firstActivation = false;
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        // On a 1920 x 1080 area the centre is (959, 539), so a window of 804 x 500 goes to (557,
        // 289).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // Only a new screen font changes the size from now on.
    setFixedSize(size());
    m_volume->hide();
}

// ---------------------------------------------------------------------------
// Frames

void MainWindow::scheduleFrame()
{
    if (!m_paused)
        m_pacer->schedule();
}

void MainWindow::showFrame()
{
    drawFrame();
    updateLabels();
}

void MainWindow::showPacedFrame()
{
    // Frames a frame or two apart are a stream: 600 lines a second change the cursor's
    // label at every frame, and nobody reads it at that pace.
    const int64_t now = nowMs();
    const bool streaming = now - m_lastPacedFrameAt <= 2 * m_pacer->interval();
    m_lastPacedFrameAt = now;
    drawFrame();
    if (!streaming || now - m_labelsAt >= LabelsEveryMs)
        updateLabels();
    else if (!m_labelsTimer.isActive())
        m_labelsTimer.start(int(m_labelsAt + LabelsEveryMs - now));
}

void MainWindow::updateLabels()
{
    m_labelsTimer.stop();
    m_labelsAt = nowMs();
    m_presenter->update({m_input->lastKey(), m_input->mouseCell(), m_view->underMouse(), isActiveWindow()});
}

void MainWindow::drawFrame()
{
    const GraphicsLayer& graphics = m_session.emulation().graphics();
    const TextRenderer::Update text = m_renderer.render(m_session.emulation().screen());
    QRegion dirty = text.changed;
    const bool graphicsChanged = graphics.isVisible() != m_graphicsShown;
    m_graphicsShown = graphics.isVisible();
    if (text.scroll) {
        const int h = m_renderer.cellSize().height();
        const QRect area(0, (text.scroll->top - 1) * h, m_renderer.width(),
                         (text.scroll->bottom - text.scroll->top + 1) * h);
        if (graphics.isVisible() || graphicsChanged) {
            // The graphics stay where they are while the text moves under them.
            dirty += area;
        } else {
            // Text alone moves: the window moves the pixels it has and paints anew only
            // what came in, and the markers that moved with the pixels.
            m_view->scroll(0, -text.scroll->rows * h, area);
            if (m_view->focusMarkerShown())
                dirty += m_view->focusMarkerRect() & area;
            if (m_cursor->isShown())
                dirty += m_view->cellRect(m_cursor->cell()).translated(0, -text.scroll->rows * h) & area;
        }
    }
    if (graphicsChanged)
        dirty = m_view->rect();
    else if (graphics.isVisible())
        dirty += graphics.dirty();
    m_session.emulation().graphics().takeDirty();
    m_cursor->follow();
    if (m_cursor->isShown())
        dirty += m_view->cellRect(m_cursor->cell());
    if (!dirty.isEmpty())
        m_view->update(dirty);
    m_frame->setColour(toRgb(m_session.emulation().screen().background()));
}

// ---------------------------------------------------------------------------
// The screen font

void MainWindow::chooseScreenFont()
{
    // The pictures are made anew while the dialog's answer is applied: nothing may run.
    const bool wasPaused = m_paused;
    // wasPaused keeps the earlier state, so a window that was paused by its caller stays paused at
    // the end.
    pause();
    QCoreApplication::processEvents();

    // A copy, so that a cancelled dialog or a refused size leaves the current font alone.
    QFont chosen = m_screenFont;
    if (promptFont(chosen)) {
        // The styles go before measuring, so the cell is measured with the very font that is kept.
        chosen.setBold(false);
        chosen.setItalic(false);
        chosen.setUnderline(false);
        chosen.setStrikeOut(false);
        const QSize cell = measureCell(chosen);
        if (cell.width() < 8) {
            showMessage("\r      Selected font size is too small      \r");
        } else {
            // What surrounds the picture keeps its size: a window of 804 with a picture of 800
            // becomes 964 for a picture of 960. Both sums need the renderer's old size, so they
            // come before setFont().
            const int newWidth = width() - m_renderer.width() + ScreenColumns * cell.width();
            const int newHeight = height() - m_renderer.height() + ScreenRows * cell.height();
            // Without a screen to ask, the limit is 1048576 pixels each way, which in effect
            // refuses nothing.
            QRect area(0, 0, 1 << 20, 1 << 20);
            if (QScreen* s = screen())
                area = s->availableGeometry();
            if (newWidth > area.width() || newHeight > area.height()) {
                showMessage("\r      Selected font size is too large      \r\r      need: " + std::to_string(newWidth) +
                            " x " + std::to_string(newHeight) + " pixels      \r      have: " +
                            std::to_string(area.width()) + " x " + std::to_string(area.height()) + " pixels      \r");
            } else {
                // Lifts the fixed size set at the first activation; setFixedSize() below pins the
                // new one.
                setMinimumSize(0, 0);
                setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                QCoreApplication::processEvents();
                m_screenFont = chosen;
                m_renderer.setFont(chosen, cell);
                m_session.emulation().setGraphicsSize(m_renderer.width(), m_renderer.height());
                placeLayers();
                setFixedSize(newWidth, newHeight);
                // A new font is more than a new look: the session is reset as well, but only once
                // the size has been accepted.
                m_session.reset();
            }
        }
    }
    // Reached on every path, so the view is repainted even after a cancelled or refused choice.
    m_view->update();
    if (!wasPaused)
        resume();
}

// ---------------------------------------------------------------------------
// Events

bool MainWindow::event(QEvent* e)
{
    // The window's own first activation, not the application's: a message box during
    // start-up activates the application before this window has its size.
    if (e->type() == QEvent::WindowActivate)
        onFirstActivation();
    // A device that asked is told when the terminal gains and loses the keyboard.
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate)
        m_session.focusChanged(e->type() == QEvent::WindowActivate);
    // Tab belongs to the device, not to focus navigation.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Qt reports Shift+Tab as Backtab. Returning true keeps both keys from QWidget::event(),
        // which would move the focus.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::event(e);
}

void MainWindow::keyPressEvent(QKeyEvent* e)
{
    m_input->keyDown(e->key(), e->modifiers(), e->text());
    scheduleFrame();
    e->accept();
}

void MainWindow::keyReleaseEvent(QKeyEvent* e)
{
    // While a key is held, auto-repeat sends releases too. They are skipped, so the input sees
    // repeated presses and one release at the end.
    if (!e->isAutoRepeat()) {
        m_input->keyUp(e->key(), e->modifiers());
        scheduleFrame();
    }
    e->accept();
}

void MainWindow::wheelEvent(QWheelEvent* e)
{
    // With the copy view open the wheel sends nothing to the session.
    if (m_copyView->isOpen()) {
        e->ignore();
        return;
    }
    // Qt's X11 backend hands a wheel turned with Alt held over as a horizontal turn; the
    // wheel's bytes depend on Shift and the direction only.
    int delta = e->angleDelta().y();
    // One notch with Alt held arrives as x 120, y 0 and is taken as 120. Without Alt, a purely
    // sideways turn stays 0.
    if (delta == 0 && (e->modifiers() & Qt::AltModifier))
        delta = e->angleDelta().x();
    m_input->wheel(delta, e->modifiers() & Qt::ShiftModifier);
    e->accept();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* e) { m_commands->popUp(e->globalPos()); }
