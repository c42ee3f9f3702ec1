#include "shell/mainwindow.h"

#include "common/clock.h"
#include "render/composer.h"
#include "render/screenfont.h"
#include "serial/portentry.h"
#include "shell/copyview.h"
#include "shell/cursormarker.h"
#include "shell/dialogs.h"
#include "shell/framepacer.h"
#include "shell/keyboardstate.h"
#include "shell/picture.h"
#include "shell/screenview.h"
#include "shell/settings.h"
#include "shell/statuspresenter.h"
#include "shell/statustext.h"
#include "shell/userinput.h"
#include "shell/volumeoverlay.h"
#include "utilities/copyviewtext.h"
#include "utilities/pastetext.h"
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
#include <QScreen>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>

MainWindow::MainWindow(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_session(TerminalSession::Options{m_options.startBell}),
      m_status(this), m_menu(this)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFocusPolicy(Qt::StrongFocus);
    buildWidgets();
    connectMenu();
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
    m_cursor = new CursorMarker(m_session, this);
    m_presenter = new StatusPresenter(m_status, *this, m_session, *m_keyboard, *m_cursor);
    m_presenter->setParent(this);
    m_frame = new ScreenFrame(this);
    m_view = new ScreenView(m_renderer, m_session.emulation().graphics(), *m_cursor, this);
    m_copyView = new CopyView(m_view);
    m_volume = new VolumeOverlay(m_view);
    m_pacer = new FramePacer(this);

    // The first thing a new user sees: what to do to begin. It sits over the screen, not
    // in it: nothing of it enters the cells, the copy view or the log.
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

    m_input = new UserInput(m_session, *m_copyView,
                            {[this] {
                                 if (!m_copyView->isOpen())
                                     m_menu.menu->popup(QCursor::pos());
                             },
                             [this] { m_volume->showVolume(m_session.bellVolume()); },
                             [this] { showStatistics(); }, [this] { pasteFromClipboard(); }},
                            this);
    connect(m_input, &UserInput::keyPressed, m_startHint, &QWidget::hide);

    const auto cellAt = [this](QMouseEvent* e, bool click) {
        const QSize cell = m_renderer.cellSize();
        return click ? clickCell(e->position().x(), e->position().y(), cell.width(), cell.height())
                     : moveCell(e->position().x(), e->position().y(), cell.width(), cell.height());
    };
    connect(m_view, &ScreenView::mouseMoved, this, [this, cellAt](QMouseEvent* e) {
        m_input->mouseMoved(cellAt(e, false));
        scheduleFrame();
    });
    connect(m_view, &ScreenView::mousePressed, this, [this, cellAt](QMouseEvent* e) {
        m_input->mouseClicked(true, cellAt(e, true), e->button(), e->modifiers());
        scheduleFrame();
    });
    connect(m_view, &ScreenView::mouseReleased, this, [this, cellAt](QMouseEvent* e) {
        m_input->mouseClicked(false, cellAt(e, true), e->button(), e->modifiers());
        scheduleFrame();
    });
    // The mouse cell shows while the pointer is over the screen, from the next frame on.
    connect(m_view, &ScreenView::hoverChanged, this, &MainWindow::scheduleFrame);
    connect(m_cursor, &CursorMarker::changed, this, [this](CellPosition before) {
        m_view->update(m_view->cellRect(before) | m_view->cellRect(m_cursor->cell()));
    });
    connect(m_keyboard, &KeyboardState::changed, this, &MainWindow::scheduleFrame);
    connect(m_copyView, &CopyView::closed, this, [this] { setFocus(); });
    connect(m_pacer, &FramePacer::frame, this, &MainWindow::showFrame);

    connect(&m_session, &TerminalSession::changed, this, &MainWindow::scheduleFrame);
    connect(&m_session, &TerminalSession::message, this, [](const QString& text) { showMessage(text); });
    // The box about a device that went closes by itself once the device is back.
    connect(&m_session, &TerminalSession::deviceLost, this,
            [this](const QString& text) { showMessageUntil(text, &m_session, SIGNAL(reconnected())); });
    connect(&m_session, &TerminalSession::linkStateChanged, this, [this] {
        if (m_session.isConnected())
            m_startHint->hide();
    });

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            m_view->setFocusMarkerShown(false);
        else if (s == Qt::ApplicationInactive)
            m_view->setFocusMarkerShown(true);
    });
}

void MainWindow::connectMenu()
{
    const ContextMenu& m = m_menu;
    TerminalSession& s = m_session;
    connect(m.menu, &QMenu::aboutToShow, this, &MainWindow::onMenuAboutToShow);
    // A command changes what the status line shows (logging, the paste count, the link):
    // the next picture follows it, whatever else is quiet.
    connect(m.menu, &QMenu::triggered, this, &MainWindow::scheduleFrame);
    connect(m.connectAction, &QAction::triggered, this, &MainWindow::connectToDevice);
    connect(m.disconnectAction, &QAction::triggered, &s, &TerminalSession::disconnect);
    connect(m.startLogAction, &QAction::triggered, this, &MainWindow::startLog);
    connect(m.stopLogAction, &QAction::triggered, &s, &TerminalSession::stopLog);
    connect(m.copyViewAction, &QAction::triggered, this, &MainWindow::openCopyView);
    connect(m.pasteClipboardAction, &QAction::triggered, this, &MainWindow::pasteFromClipboard);
    connect(m.pasteFileAction, &QAction::triggered, this, &MainWindow::pasteFromFile);
    connect(m.cancelPasteAction, &QAction::triggered, &s, &TerminalSession::cancelPaste);
    connect(m.screenFontAction, &QAction::triggered, this, &MainWindow::chooseScreenFont);
    for (size_t i = 0; i < m.fontColourActions.size(); ++i)
        connect(m.fontColourActions[i], &QAction::triggered, this, [this, i] { chooseFontColour(int(i) + 1); });
    for (size_t i = 0; i < m.dimActions.size(); ++i)
        connect(m.dimActions[i], &QAction::triggered, this, [this, i] { chooseDimMode(DimMode(i)); });
    connect(m.clearGraphicsAction, &QAction::triggered, &s, &TerminalSession::clearGraphics);
    connect(m.clearTextAction, &QAction::triggered, &s, &TerminalSession::clearText);
    connect(m.clearRingAction, &QAction::triggered, &s, &TerminalSession::clearRing);
    connect(m.resetAction, &QAction::triggered, &s, &TerminalSession::reset);
    for (size_t i = 0; i < m.diagnosticsActions.size(); ++i)
        connect(m.diagnosticsActions[i], &QAction::triggered, this,
                [this, i] { chooseDiagnostics(Diagnostics::Mode(i)); });
    connect(m.exitAction, &QAction::triggered, this, &QWidget::close);
    connect(m.savePictureAction, &QAction::triggered, this, &MainWindow::savePicture);
    connect(m.copyPictureAction, &QAction::triggered, this, &MainWindow::copyPicture);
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
    if (!m_startHint->isHidden())
        showStartHint();
}

void MainWindow::startUp()
{
    setWindowTitle(QStringLiteral("Lumenwick"));
    setWindowIconText(QStringLiteral("Lumenwick"));

    // The remembered settings over the defaults.
    Settings settings;
    loadSettings(settingsPath(), settings);
    m_session.setRemembered(settings.lastPort, settings.lastBaud);
    m_screenFont = settings.font;
    Screen& screen = m_session.emulation().screen();
    screen.restoreFontColour(settings.fontColour);
    screen.setDimMode(settings.dimMode);
    m_session.setBellVolume(settings.bellVolume);
    updateMenuChecks();

    // The palette: built in, or from the file beside the executable; then the swap.
    Palette palette = DefaultPalette;
    const QString paletteFile = m_options.paletteFile.isEmpty()
                                    ? paletteFilePath(QCoreApplication::applicationFilePath())
                                    : m_options.paletteFile;
    if (loadPaletteFile(paletteFile, palette) == PaletteFileResult::Bad)
        showMessage("\r      Error reading .PAL file, using default VT palette      \r");
    screen.setUpPalette(palette);

    m_renderer.setFont(m_screenFont, settings.cell);
    m_session.emulation().setGraphicsSize(m_renderer.width(), m_renderer.height());
    placeLayers();
    // Until the first activation the window sizes itself to its contents.
    resize(std::max(m_status.right(), m_frame->geometry().right() + 1), m_frame->geometry().bottom() + 1);

    if (QScreen* s = QWidget::screen())
        m_pacer->setRefreshRate(s->refreshRate());
    setWindowState(Qt::WindowMinimized);
    showStartHint();
    resume();
}

void MainWindow::showStartHint()
{
    QString text = QStringLiteral("Right-click the screen and choose CONNECT to open a serial port");
    if (!m_session.lastPort().empty()) {
        const QString port = QString::fromStdString(formatPortEntry(m_session.lastPort(), m_session.lastBaud()));
        const QString lead = QStringLiteral(";  Ctrl+Space reopens ");
        // A long path gives way in its middle, so that the hint stays one line.
        const QFontMetrics metrics(m_startHint->font());
        const int room = m_view->width() - metrics.horizontalAdvance(text + lead + '.') - 2 * metrics.averageCharWidth();
        text += lead + metrics.elidedText(port, Qt::ElideMiddle, std::max(room, 0)) + '.';
    } else {
        text += '.';
    }
    m_startHint->setText(text);
    const int h = m_renderer.cellSize().height();
    m_startHint->setGeometry(0, (ScreenRows / 2 - 1) * h, m_view->width(), h);
    m_startHint->show();
}

void MainWindow::shutDown()
{
    pause();
    Settings settings;
    settings.lastPort = m_session.lastPort();
    settings.lastBaud = m_session.lastBaud();
    settings.font = m_screenFont;
    settings.cell = m_renderer.cellSize();
    settings.fontColour = m_session.emulation().screen().fontColour();
    settings.dimMode = m_session.emulation().screen().dimMode();
    settings.bellVolume = m_session.bellVolume();
    switch (saveSettings(settingsPath(), settings)) {
    case SaveResult::Saved: break;
    case SaveResult::NoDirectory: showMessage("\r      Failed to create config directory      \r"); break;
    case SaveResult::WriteFailed: showMessage("\r      Failed to write to config file      \r"); break;
    }
    m_session.stopLog();
    m_session.disconnect();
    // The device gets a moment to see its line drop before the process goes.
    QThread::msleep(200);
}

void MainWindow::resume()
{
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
}

void MainWindow::onFirstActivation()
{
    if (!m_firstActivation)
        return;
    m_firstActivation = false;
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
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
    m_presenter->update({m_input->lastKey(), m_input->mouseCell(), m_view->underMouse(), isActiveWindow()});
}

// ---------------------------------------------------------------------------
// Menu commands

void MainWindow::onMenuAboutToShow()
{
    const bool connected = m_session.isConnected(), logging = m_session.isLogging(), pasting = m_session.isPasting();
    m_menu.connectAction->setVisible(!connected);
    m_menu.disconnectAction->setVisible(connected);
    m_menu.startLogAction->setVisible(!logging);
    m_menu.stopLogAction->setVisible(logging);
    m_menu.pasteMenu->menuAction()->setVisible(!pasting);
    m_menu.cancelPasteAction->setVisible(pasting);
    updateMenuChecks();
}

void MainWindow::updateMenuChecks()
{
    const Screen& screen = m_session.emulation().screen();
    m_menu.fontColourActions[size_t(screen.fontColour() - 1)]->setChecked(true);
    m_menu.dimActions[size_t(screen.dimMode())]->setChecked(true);
    m_menu.diagnosticsActions[size_t(m_session.diagnosticsMode())]->setChecked(true);
}

void MainWindow::connectToDevice()
{
    // The keyboard-focus marker shows while the prompt has the keyboard.
    m_view->setFocusMarkerShown(true);
    QString text = QString::fromStdString(m_session.connectEntry());
    std::vector<PortChoice> ports;
    for (const SerialPort& port : m_options.listPorts ? m_options.listPorts() : listSerialPorts(*systemDeviceTree()))
        ports.push_back({QString::fromStdString(port.path), QString::fromStdString(port.description)});
    const bool ok = promptPort(QStringLiteral("CONNECT"),
                               QStringLiteral("Enter port name (/dev/ttyXXXn)   [ : baud rate ]"), text, ports);
    m_view->setFocusMarkerShown(false);
    if (ok)
        m_session.connectTo(text.toStdString());
}

void MainWindow::startLog()
{
    const QString path = promptSaveFile(startFolder(QCoreApplication::applicationFilePath()));
    if (path.isEmpty())
        return;
    if (!m_session.startLog(path.toLocal8Bit().toStdString()))
        showMessage("\r      Could not open file:      \r      " + QFileInfo(path).fileName().toLocal8Bit().toStdString() +
                    "      \r");
}

void MainWindow::openCopyView()
{
    const QSize cell = m_renderer.cellSize();
    const Emulation& emulation = m_session.emulation();
    m_copyView->open(copyViewLines(emulation.screen(), emulation.history()), m_screenFont,
                     QSize(ScreenColumns * cell.width(), ScreenRows * cell.height()));
}

void MainWindow::pasteFromClipboard()
{
    if (!m_session.isPasting())
        m_session.startPaste(QGuiApplication::clipboard()->text().toUtf8().toStdString());
}

void MainWindow::pasteFromFile()
{
    if (m_session.isPasting())
        return;
    const QString path = promptOpenFile(startFolder(QCoreApplication::applicationFilePath()),
                                        QStringLiteral("Text Files (*.txt);;Basic Files (*.bas);;All Files (*)"));
    if (path.isEmpty())
        return;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        m_session.startPaste(fileTextToLines(f.readAll().toStdString()));
}

void MainWindow::chooseScreenFont()
{
    // The pictures are made anew while the dialog's answer is applied: nothing may run.
    const bool wasPaused = m_paused;
    pause();
    QCoreApplication::processEvents();

    QFont chosen = m_screenFont;
    if (promptFont(chosen)) {
        chosen.setBold(false);
        chosen.setItalic(false);
        chosen.setUnderline(false);
        chosen.setStrikeOut(false);
        const QSize cell = measureCell(chosen);
        if (cell.width() < 8) {
            showMessage("\r      Selected font size is too small      \r");
        } else {
            const int newWidth = width() - m_renderer.width() + ScreenColumns * cell.width();
            const int newHeight = height() - m_renderer.height() + ScreenRows * cell.height();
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
                m_renderer.setFont(chosen, cell);
                m_session.emulation().setGraphicsSize(m_renderer.width(), m_renderer.height());
                placeLayers();
                setFixedSize(newWidth, newHeight);
                m_session.reset();
            }
        }
    }
    m_view->update();
    if (!wasPaused)
        resume();
}

void MainWindow::chooseFontColour(int item)
{
    m_session.emulation().screen().chooseFontColour(item);
    updateMenuChecks();
    scheduleFrame();
}

void MainWindow::chooseDimMode(DimMode mode)
{
    m_session.emulation().screen().setDimMode(mode);
    updateMenuChecks();
}

void MainWindow::chooseDiagnostics(Diagnostics::Mode mode)
{
    m_session.setDiagnosticsMode(mode);
    updateMenuChecks();
}

QImage MainWindow::picture() const { return composeScreen(m_renderer, m_session.emulation().graphics()); }

void MainWindow::savePicture()
{
    // The picture of the moment the entry was chosen, whatever arrives while the dialog is open.
    const QImage shot = picture();
    const QString path = promptSaveFile(pictureFolder(), pictureFileName(QDateTime::currentDateTime()));
    if (path.isEmpty())
        return;
    QString reason;
    if (!::savePicture(shot, path, reason))
        showMessage("\r      Could not save the picture:      \r      " + QFileInfo(path).fileName().toStdString() +
                    "      \r      " + reason.toStdString() + "      \r");
}

void MainWindow::copyPicture() { QGuiApplication::clipboard()->setImage(picture()); }

void MainWindow::showStatistics()
{
    const QSize cell = m_renderer.cellSize();
    showMessage(statisticsText(m_screenFont.family().toStdString(), cell.width(), cell.height(),
                               m_session.isConnected(), nowMs(), m_session.connectedAt(), m_session.lastReceiveAt(),
                               m_session.lastSendAt(), m_session.lastPasteDuration()));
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
    if (!e->isAutoRepeat()) {
        m_input->keyUp(e->key(), e->modifiers());
        scheduleFrame();
    }
    e->accept();
}

void MainWindow::wheelEvent(QWheelEvent* e)
{
    if (m_copyView->isOpen()) {
        e->ignore();
        return;
    }
    // Qt's X11 backend hands a wheel turned with Alt held over as a horizontal turn; the
    // wheel's bytes depend on Shift and the direction only.
    int delta = e->angleDelta().y();
    if (delta == 0 && (e->modifiers() & Qt::AltModifier))
        delta = e->angleDelta().x();
    m_input->wheel(delta, e->modifiers() & Qt::ShiftModifier);
    e->accept();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* e)
{
    if (!m_copyView->isOpen())
        m_menu.menu->popup(e->globalPos());
}
