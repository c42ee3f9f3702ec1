#pragma once
#include "serial/serialports.h"
#include "session/portpreferences.h"
#include "shell/contextmenu.h"
#include "shell/filefolders.h"
#include "utilities/diagnostics.h"
#include "vt/screencolours.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <vector>

class CopyView;
class QFont;
class ScreenView;
class TerminalSession;
class TextRenderer;
class TrafficView;
class TransferWindow;

// The screen's context menu and its commands: which entries show and which are checked,
// and each command that asks the user something or shows more than the session does (the
// CONNECT prompt, the log's file, the copy view, paste, the colours, the diagnostics, the
// pictures), and the statistics a hotkey asks for. The window owns it and runs the two
// entries that change the window itself: the screen font and exit.
class MenuCommands : public QObject {
    Q_OBJECT
public:
    // The serial ports the CONNECT prompt offers; empty: the machine's own.
    using PortLister = std::function<std::vector<SerialPort>()>;
    MenuCommands(TerminalSession& session, const TextRenderer& renderer, const QFont& screenFont, ScreenView& view,
                 CopyView& copyView, PortLister listPorts, QWidget* window);

    ContextMenu& menu() { return m_menu; }
    // The menu at a place on the desktop; not while the copy view is open.
    void popUp(QPoint at);
    // The checked entries as the screen and the session have them.
    void updateChecks();

    void connectToDevice();
    void startLog();
    void openCopyView();
    void pasteFromClipboard();
    // A file that is not text (NUL or control bytes other than TAB, CR, LF and ESC) is
    // pasted only when the user says so, told how much pasting leaves out and changes.
    void pasteFromFile();
    void chooseFontColour(int item);
    void chooseDimMode(DimMode mode);
    void chooseDiagnostics(Diagnostics::Mode mode);
    // The screen as it is seen, text and graphics together, at its own pixel size.
    QImage picture() const;
    void savePicture();
    void copyPicture();
    // Ctrl+8: the screen font, the cell and the link's times.
    void showStatistics();
    // "break length...": asks for the port's break in ms.
    void chooseBreakLength();
    void openTrafficView();
    TrafficView* trafficView() const;
    // "send file...": the file, then the protocol (both remembered); "receive file...":
    // the protocol, then where it goes. The board's own ZMODEM start is offered.
    void sendFile();
    void receiveFile();
    void offerReceive();
    TransferWindow* transferWindow() const;

signals:
    // A command changed what the window shows; the next frame follows it.
    void changed();

private:
    void onAboutToShow();
    void openTransferWindow();
    // One switch of the port in hand changed.
    void changePreferences(const std::function<void(PortPreferences&)>& change);

    TerminalSession& m_session;
    const TextRenderer& m_renderer;
    const QFont& m_screenFont; // the window's, as the user chose it
    ScreenView& m_view;
    CopyView& m_copyView;
    PortLister m_listPorts;
    ContextMenu m_menu;
    FileFolders m_folders;
    QPointer<TrafficView> m_trafficView; // made when first opened
    QPointer<TransferWindow> m_transferWindow;
    int m_sendProtocol = int(4);    // ZMODEM at first
    int m_receiveProtocol = int(3); // YMODEM at first
};
