/*
 * Turns context menu choices into work on one terminal session. The constructor wires the actions
 * once: plain ones go straight to the session, the others to methods here that first ask through a
 * prompt, where a cancelled prompt ends the command before the session is touched. The session and
 * its screen hold the real settings; the check marks are only a copy, which updateChecks() reads
 * back after a change and before the menu shows. File transfers run from a readiness check through
 * the prompts to the session, and the transfer window opens only once the session has accepted.
 */
#include "shell/menucommands.h"

#include "common/clock.h"
#include "render/composer.h"
#include "render/textrenderer.h"
#include "serial/portentry.h"
#include "session/terminalsession.h"
#include "shell/copyview.h"
#include "shell/dialogs.h"
#include "shell/picture.h"
#include "shell/portsettings.h"
#include "shell/screenview.h"
#include "shell/statustext.h"
#include "shell/trafficview.h"
#include "shell/transferwindow.h"
#include "utilities/copyviewtext.h"
#include "utilities/pastetext.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>

// The session, renderer, font and both views are kept as references, so they must outlive this
// object. The window becomes its QObject parent and later the parent of the traffic and transfer
// windows.
MenuCommands::MenuCommands(TerminalSession& session, const TextRenderer& renderer, const QFont& screenFont,
                           ScreenView& view, CopyView& copyView, PortLister listPorts, QWidget* window)
    : QObject(window), m_session(session), m_renderer(renderer), m_screenFont(screenFont), m_view(view),
      m_copyView(copyView), m_listPorts(std::move(listPorts)), m_menu(window)
{
    const ContextMenu& m = m_menu;
    TerminalSession& s = m_session;
    connect(m.menu, &QMenu::aboutToShow, this, &MenuCommands::onAboutToShow);
    // A command changes what the status line shows (logging, the paste count, the link):
    // the next picture follows it, whatever else is quiet.
    connect(m.menu, &QMenu::triggered, this, &MenuCommands::changed);
    connect(m.connectAction, &QAction::triggered, this, &MenuCommands::connectToDevice);
    // Commands that need no question and no follow-up here are connected to the session itself, so
    // no method of this class runs for them.
    connect(m.disconnectAction, &QAction::triggered, &s, &TerminalSession::disconnect);
    connect(m.startLogAction, &QAction::triggered, this, &MenuCommands::startLog);
    connect(m.stopLogAction, &QAction::triggered, &s, &TerminalSession::stopLog);
    connect(m.copyViewAction, &QAction::triggered, this, &MenuCommands::openCopyView);
    connect(m.pasteClipboardAction, &QAction::triggered, this, &MenuCommands::pasteFromClipboard);
    connect(m.pasteFileAction, &QAction::triggered, this, &MenuCommands::pasteFromFile);
    connect(m.cancelPasteAction, &QAction::triggered, &s, &TerminalSession::cancelPaste);
    // Font colours count from 1 while the actions count from 0: the first action, i = 0, chooses
    // colour 1. updateChecks() takes the 1 off again.
    for (size_t i = 0; i < m.fontColourActions.size(); ++i)
        connect(m.fontColourActions[i], &QAction::triggered, this, [this, i] { chooseFontColour(int(i) + 1); });
    // The position in the array is cast straight to the enum, so the actions must stand in the
    // order of DimMode's values. The same holds for the diagnostics, enter and log form actions
    // below.
    for (size_t i = 0; i < m.dimActions.size(); ++i)
        connect(m.dimActions[i], &QAction::triggered, this, [this, i] { chooseDimMode(DimMode(i)); });
    connect(m.clearGraphicsAction, &QAction::triggered, &s, &TerminalSession::clearGraphics);
    connect(m.clearTextAction, &QAction::triggered, &s, &TerminalSession::clearText);
    connect(m.clearRingAction, &QAction::triggered, &s, &TerminalSession::clearRing);
    connect(m.resetAction, &QAction::triggered, &s, &TerminalSession::reset);
    for (size_t i = 0; i < m.diagnosticsActions.size(); ++i)
        connect(m.diagnosticsActions[i], &QAction::triggered, this,
                [this, i] { chooseDiagnostics(Diagnostics::Mode(i)); });
    connect(m.savePictureAction, &QAction::triggered, this, &MenuCommands::savePicture);
    connect(m.copyPictureAction, &QAction::triggered, this, &MenuCommands::copyPicture);
    // The triggered signal comes from the user's choice and not from setChecked(), so
    // updateChecks() can set the marks without running these handlers again. With toggled it would
    // call back into them.
    connect(m.utf8Action, &QAction::triggered, this, [this](bool on) {
        m_session.setUtf8(on);
        updateChecks();
    });
    connect(m.lfNewLineAction, &QAction::triggered, this,
            [this](bool on) { changePreferences([on](PortPreferences& p) { p.lfNewLine = on; }); });
    for (size_t i = 0; i < m.enterActions.size(); ++i)
        connect(m.enterActions[i], &QAction::triggered, this,
                [this, i] { changePreferences([i](PortPreferences& p) { p.enter = LineEnd(i); }); });
    connect(m.localEchoAction, &QAction::triggered, this,
            [this](bool on) { changePreferences([on](PortPreferences& p) { p.localEcho = on; }); });
    for (size_t i = 0; i < m.logFormActions.size(); ++i)
        connect(m.logFormActions[i], &QAction::triggered, this,
                [this, i] { changePreferences([i](PortPreferences& p) { p.log = LogForm(i); }); });
    connect(m.modemLinesAction, &QAction::triggered, this,
            [this](bool on) { changePreferences([on](PortPreferences& p) { p.modemLines = on; }); });
    connect(m.breakLengthAction, &QAction::triggered, this, &MenuCommands::chooseBreakLength);
    connect(m.trafficViewAction, &QAction::triggered, this, &MenuCommands::openTrafficView);
    connect(m.sendFileAction, &QAction::triggered, this, &MenuCommands::sendFile);
    connect(m.receiveFileAction, &QAction::triggered, this, &MenuCommands::receiveFile);
    // This one starts from the session and not from the menu: the question can come up while the
    // user is doing something else.
    connect(&m_session, &TerminalSession::transferOffered, this, &MenuCommands::offerReceive);
}

// Shared path for the port switches. The change is applied to a copy, and the whole set then goes
// through setPreferences(), so the session gets one complete update and the fields the callback
// leaves alone keep their values.
void MenuCommands::changePreferences(const std::function<void(PortPreferences&)>& change)
{
    PortPreferences preferences = m_session.preferences();
    change(preferences);
    m_session.setPreferences(preferences);
    updateChecks();
}

void MenuCommands::chooseBreakLength()
{
    // A stored 0 means the driver's own break, which the prompt shows as 250. A stored 400 is
    // shown as 400.
    const int now = m_session.preferences().breakMs;
    QString text = QString::number(now > 0 ? now : 250);
    if (!promptText(QStringLiteral("break length"),
                    QStringLiteral("Break length in ms (250 is the line driver's own, up to %1)").arg(MaxBreakMs), text))
        return;
    bool ok = false;
    const int ms = text.trimmed().toInt(&ok);
    // toInt() clears ok for empty text, for anything that is not a whole number and for one too
    // large for an int. With the range check, 0 and negative lengths are refused too, so a typed 0
    // can't be taken for the stored 0 that means the driver's break.
    if (!ok || ms < 1 || ms > MaxBreakMs) {
        showMessage("\r      A break lasts 1 to " + std::to_string(MaxBreakMs) + " ms      \r");
        return;
    }
    // The driver's own quarter second stays the driver's, as it always was.
    changePreferences([ms](PortPreferences& p) { p.breakMs = ms == 250 ? 0 : ms; });
}

void MenuCommands::openTrafficView()
{
    // The pointer is a QPointer, which turns null when the window is destroyed. A window that
    // still exists is opened again, and one that is gone is made anew.
    if (!m_trafficView)
        m_trafficView = new TrafficView(m_session, qobject_cast<QWidget*>(parent()));
    m_trafficView->open();
}

void MenuCommands::popUp(QPoint at)
{
    if (!m_copyView.isOpen())
        m_menu.menu->popup(at);
}

void MenuCommands::onAboutToShow()
{
    const bool connected = m_session.isConnected(), logging = m_session.isLogging(), pasting = m_session.isPasting();
    // While the terminal waits for a device that went, the board is still the user's
    // connected one: DISCONNECT stands in CONNECT's place and ends the waiting.
    const bool waiting = m_session.waitingForDevice() || m_session.isConnecting();
    // These two conditions are exact opposites, so one of the two entries shows at a time. Not
    // connected but waiting gives false here and true below, which leaves DISCONNECT.
    m_menu.connectAction->setVisible(!connected && !waiting);
    m_menu.disconnectAction->setVisible(connected || waiting);
    m_menu.startLogAction->setVisible(!logging);
    m_menu.stopLogAction->setVisible(logging);
    m_menu.pasteMenu->menuAction()->setVisible(!pasting);
    m_menu.cancelPasteAction->setVisible(pasting);
    // Without lrzsz the entries say what to install.
    const bool lrzsz = FileTransfer::available(FileTransfer::Direction::Send, TransferProtocol::Zmodem);
    // The entries are only relabelled and can still be chosen; readyForTransfer() then stops the
    // command and shows how to install the package.
    m_menu.sendFileAction->setText(lrzsz ? QStringLiteral("send file...")
                                         : QStringLiteral("send file... (install lrzsz)"));
    m_menu.receiveFileAction->setText(lrzsz ? QStringLiteral("receive file...")
                                            : QStringLiteral("receive file... (install lrzsz)"));
    updateChecks();
}

void MenuCommands::updateChecks()
{
    const Screen& screen = m_session.emulation().screen();
    // Font colour n is action n - 1, so colour 1 checks action 0. The screen must report at least
    // 1, since 0 would wrap to a huge index in size_t.
    m_menu.fontColourActions[size_t(screen.fontColour() - 1)]->setChecked(true);
    m_menu.dimActions[size_t(screen.dimMode())]->setChecked(true);
    m_menu.diagnosticsActions[size_t(m_session.diagnosticsMode())]->setChecked(true);
    m_menu.utf8Action->setChecked(m_session.utf8());
    const PortPreferences& p = m_session.preferences();
    m_menu.lfNewLineAction->setChecked(p.lfNewLine);
    // The stored enum value is the index, the reverse of the cast made when the entry is chosen. A
    // new LineEnd or LogForm value needs its action at the same position, or this reads past the
    // end.
    m_menu.enterActions[size_t(p.enter)]->setChecked(true);
    m_menu.localEchoAction->setChecked(p.localEcho);
    m_menu.logFormActions[size_t(p.log)]->setChecked(true);
    m_menu.modemLinesAction->setChecked(p.modemLines);
}

void MenuCommands::connectToDevice()
{
    // The keyboard-focus marker shows while the prompt has the keyboard.
    m_view.setFocusMarkerShown(true);
    // The text goes in as the prompt's first value and comes back as what the user typed. It lives
    // outside the loop so that a second round starts from the typed entry.
    QString text = QString::fromStdString(m_session.connectEntry());
    std::vector<PortChoice> ports;
    // The ports are listed once, before the first prompt, so a repeated prompt offers the same
    // list. A lister given to the constructor takes the place of the system's device tree.
    for (const SerialPort& port : m_listPorts ? m_listPorts() : listSerialPorts(*systemDeviceTree()))
        ports.push_back({QString::fromStdString(port.path), QString::fromStdString(port.description)});
    for (;;) {
        const bool ok = promptPort(QStringLiteral("CONNECT"),
                                   QStringLiteral("Enter port name (/dev/ttyXXXn)   [ : baud rate ]"), text, ports);
        if (!ok)
            break;
        const std::string entry = text.toStdString();
        // The entry is parsed here only to decide whether to ask again. connectTo() gets it as
        // typed in either case, and a valid entry ends the loop even if the connection itself does
        // not come about.
        const bool validRate = parsePortEntry(withoutSpaces(entry)).has_value();
        m_session.connectTo(entry);
        // A mistyped rate costs one digit, not the whole path: the prompt comes back with
        // what was typed, after the box that says why.
        if (validRate)
            break;
    }
    // Both ways out of the loop, cancel and a valid entry, are breaks and not returns, so that
    // they pass here. A return inside the loop would leave the marker on.
    m_view.setFocusMarkerShown(false);
}

void MenuCommands::startLog()
{
    const QString path = promptSaveFile(m_folders.startIn(FileFolders::Log));
    if (path.isEmpty())
        return;
    // The folder is remembered before the log is opened, so the next dialog starts there even when
    // opening fails.
    m_folders.used(FileFolders::Log, path);
    // The session takes the path as bytes, so it is converted to the system's local 8-bit
    // encoding. UTF-8 could name another file where the two differ.
    if (!m_session.startLog(path.toLocal8Bit().toStdString()))
        showMessage("\r      Could not open file:      \r      " + QFileInfo(path).fileName().toLocal8Bit().toStdString() +
                    "      \r");
}

void MenuCommands::openCopyView()
{
    const QSize cell = m_renderer.cellSize();
    const Emulation& emulation = m_session.emulation();
    // The view gets the screen together with its history, and the pixel size of a full screen:
    // with a cell of 10 by 20, that is 10 times ScreenColumns by 20 times ScreenRows.
    m_copyView.open(copyViewLines(emulation.screen(), emulation.history()), m_screenFont,
                    QSize(ScreenColumns * cell.width(), ScreenRows * cell.height()));
}

void MenuCommands::pasteFromClipboard()
{
    // A paste that is still running is left alone, and the new request is dropped, not queued. The
    // menu hides the entry meanwhile, but a call from elsewhere is stopped only here.
    if (!m_session.isPasting())
        m_session.startPaste(QGuiApplication::clipboard()->text().toUtf8().toStdString());
}

void MenuCommands::pasteFromFile()
{
    if (m_session.isPasting())
        return;
    const QString path = promptOpenFile(m_folders.startIn(FileFolders::PasteFile),
                                        QStringLiteral("Text Files (*.txt);;Basic Files (*.bas);;All Files (*)"));
    if (path.isEmpty())
        return;
    m_folders.used(FileFolders::PasteFile, path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const std::string bytes = f.readAll().toStdString();
    // The whole file is in memory by now, so the counts cover all of it and not a sample. They
    // depend on the session's UTF-8 setting, since the same bytes can be text in one mode and not
    // in the other.
    const PasteChanges changes = pasteChanges(bytes, m_session.utf8());
    if (changes.binary) {
        const std::string text = "\r      " + QFileInfo(path).fileName().toStdString() + " is not a text file.      \r"
                                 "      Pasting it leaves out " + std::to_string(changes.leftOut) + " of its " +
                                 std::to_string(bytes.size()) + " bytes      \r"
                                 "      and changes " + std::to_string(changes.changed) + " more.      \r";
        if (!askQuestion(QString::fromStdString(text), QStringLiteral("Paste anyway")))
            return;
    }
    // What is sent is made from the file's original bytes; the counts above serve only the
    // question.
    m_session.startPaste(fileTextToLines(bytes));
}

void MenuCommands::chooseFontColour(int item)
{
    m_session.emulation().screen().chooseFontColour(item);
    updateChecks();
    // Emitted here as well as through the menu's own signal, so that a colour chosen by a direct
    // call also reaches the window.
    emit changed();
}

void MenuCommands::chooseDimMode(DimMode mode)
{
    m_session.emulation().screen().setDimMode(mode);
    updateChecks();
}

void MenuCommands::chooseDiagnostics(Diagnostics::Mode mode)
{
    m_session.setDiagnosticsMode(mode);
    updateChecks();
}

// The image is composed afresh from the session's current state at each call. Saving and copying
// both use it, so they give the same picture.
QImage MenuCommands::picture() const { return composeScreen(m_renderer, m_session.emulation().graphics()); }

void MenuCommands::savePicture()
{
    // The picture of the moment the entry was chosen, whatever arrives while the dialog is open.
    const QImage shot = picture();
    const QString path = promptSaveFile(m_folders.startIn(FileFolders::Picture), pictureFileName(QDateTime::currentDateTime()));
    if (path.isEmpty())
        return;
    m_folders.used(FileFolders::Picture, path);
    QString reason;
    // The leading :: picks the free function. Without it the name would find this member, which
    // takes no arguments, and the call would not compile.
    if (!::savePicture(shot, path, reason))
        showMessage("\r      Could not save the picture:      \r      " + QFileInfo(path).fileName().toStdString() +
                    "      \r      " + reason.toStdString() + "      \r");
}

void MenuCommands::copyPicture() { QGuiApplication::clipboard()->setImage(picture()); }

void MenuCommands::showStatistics()
{
    const QSize cell = m_renderer.cellSize();
    // The current time is passed in beside the session's own times, so nowMs() must run on the
    // same clock as those for the differences to mean anything.
    showMessage(statisticsText(m_screenFont.family().toStdString(), cell.width(), cell.height(),
                               m_session.isConnected(), nowMs(), m_session.connectedAt(), m_session.lastReceiveAt(),
                               m_session.lastSendAt(), m_session.lastPasteDuration()));
}

// Null until the view is first opened, and again once it has been destroyed, so callers must
// check.
TrafficView* MenuCommands::trafficView() const { return m_trafficView.data(); }

// ---------------------------------------------------------------------------
// File transfers

namespace {

// The names stand in the order of the enum's values, counted from 0. A choice's index can
// therefore be cast back to TransferProtocol, as sendFile() and receiveFile() do.
QStringList protocolNames()
{
    QStringList names;
    for (int i = 0; i < TransferProtocolCount; ++i)
        names << QString::fromLatin1(protocolName(TransferProtocol(i)));
    return names;
}

} // namespace

TransferWindow* MenuCommands::transferWindow() const { return m_transferWindow.data(); }

static void showTransferRefused(const std::string& why)
{
    showMessage("\r      The transfer did not begin:      \r      " + why + "      \r");
}

// Connected, and lrzsz there; otherwise a box says what is missing.
static bool readyForTransfer(const TerminalSession& session, FileTransfer::Direction direction)
{
    // The connection is checked first, so with both missing the user hears about the board and not
    // about the package. Each failure shows its own box, and callers just return on false.
    if (!session.isConnected()) {
        showMessage("\r      Connect to the board first.      \r");
        return false;
    }
    // ZMODEM's availability in the asked direction stands for the other protocols too, because the
    // protocol has not been chosen yet.
    if (!FileTransfer::available(direction, TransferProtocol::Zmodem)) {
        showMessage(std::string(direction == FileTransfer::Direction::Send ? "\r      Sending" : "\r      Receiving") +
                    " files needs lrzsz:      \r      sudo apt install lrzsz      \r");
        return false;
    }
    return true;
}

void MenuCommands::sendFile()
{
    if (!readyForTransfer(m_session, FileTransfer::Direction::Send))
        return;
    const QString path = promptOpenFile(m_folders.startIn(FileFolders::SendFile), QStringLiteral("All files (*)"));
    if (path.isEmpty())
        return;
    m_folders.used(FileFolders::SendFile, path);
    // The prompt works on a copy, so cancelling it keeps the protocol of the last time.
    int protocol = m_sendProtocol;
    if (!promptChoice(QStringLiteral("send file"), QStringLiteral("Protocol for ") + QFileInfo(path).fileName(),
                      protocolNames(), protocol))
        return;
    // Kept before the transfer starts: a refused transfer still leaves this protocol preselected
    // for the next attempt.
    m_sendProtocol = protocol;
    std::string error;
    if (!m_session.sendFile(TransferProtocol(protocol), path.toLocal8Bit().toStdString(), error))
        showTransferRefused(error);
    else
        openTransferWindow();
}

void MenuCommands::receiveFile()
{
    if (!readyForTransfer(m_session, FileTransfer::Direction::Receive))
        return;
    int protocol = m_receiveProtocol;
    if (!promptChoice(QStringLiteral("receive file"), QStringLiteral("Protocol the board sends with"),
                      protocolNames(), protocol))
        return;
    m_receiveProtocol = protocol;
    const TransferProtocol chosen = TransferProtocol(protocol);
    QString target;
    // The target's meaning depends on the protocol: a folder for these two, a full file path
    // otherwise. receiveFile() in the session gets it in the same argument, so the protocol passed
    // along must be the one tested here.
    if (chosen == TransferProtocol::Ymodem || chosen == TransferProtocol::Zmodem) {
        // The board names the file: only the folder is asked for.
        target = promptFolder(m_folders.receiveFolder());
        if (target.isEmpty())
            return;
        m_folders.receivedInto(target);
    } else {
        // XMODEM sends no name.
        target = promptSaveFile(m_folders.receiveFolder(), QStringLiteral("received.bin"));
        if (target.isEmpty())
            return;
        // The save dialog replaces without asking (as the log wants); a file is not lost so.
        if (QFileInfo::exists(target) &&
            !askQuestion(QStringLiteral("\r      ") + QFileInfo(target).fileName() +
                             QStringLiteral(" exists already.      \r      Replace it with the received file?      \r"),
                         QStringLiteral("replace")))
            return;
        // Only the folder is remembered, in the same place the folder prompt uses: after saving
        // /tmp/in/received.bin, the next receive with any protocol starts in /tmp/in.
        m_folders.receivedInto(QFileInfo(target).absolutePath());
    }
    std::string error;
    if (!m_session.receiveFile(chosen, target.toLocal8Bit().toStdString(), error))
        showTransferRefused(error);
    else
        openTransferWindow();
}

void MenuCommands::offerReceive()
{
    // Read once, before the question, so the folder the user agrees to is the one the file goes
    // into.
    const QString folder = m_folders.receiveFolder();
    const bool take = askQuestion(QStringLiteral("\r      The board is sending a file (ZMODEM).      \r\r      Receive it into ") +
                                      folder + QStringLiteral("?      \r"),
                                  QStringLiteral("receive"));
    // The offer can lapse while the question is open. This is tested before the answer is looked
    // at, so neither accepting nor declining reaches a session with nothing on offer.
    if (!m_session.transfers().offered())
        return; // the line went meanwhile
    // A refusal is passed on to the session, because the offer stays open there until it is
    // answered.
    if (!take) {
        m_session.declineOffer();
        return;
    }
    std::string error;
    if (!m_session.acceptOffer(folder.toLocal8Bit().toStdString(), error))
        showTransferRefused(error);
    else
        openTransferWindow();
}

void MenuCommands::openTransferWindow()
{
    // One window serves sending, receiving and accepted offers, and is reused while it exists. It
    // is called after the session has taken the transfer, so follow() has one to show.
    if (!m_transferWindow)
        m_transferWindow = new TransferWindow(m_session, qobject_cast<QWidget*>(parent()));
    m_transferWindow->follow();
}
