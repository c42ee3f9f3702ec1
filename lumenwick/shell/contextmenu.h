#pragma once
#include <QMenu>
#include <array>

class QAction;

// The context menu of the screen, its entries in the order the user sees them. The
// window connects the entries and decides which show (onMenuAboutToShow).
struct ContextMenu {
    explicit ContextMenu(QWidget* parent);

    QMenu* menu;
    QAction* connectAction;
    QAction* disconnectAction;
    QAction* startLogAction;
    QAction* stopLogAction;
    QAction* copyViewAction;
    QMenu* pasteMenu;
    QAction* pasteClipboardAction;
    QAction* pasteFileAction;
    QAction* cancelPasteAction;
    QAction* screenFontAction;
    QMenu* fontColourMenu;
    std::array<QAction*, 8> fontColourActions; // Red .. WHITE, swap B/W: items 1..8
    QMenu* dimMenu;
    std::array<QAction*, 3> dimActions;        // in DimMode order
    QMenu* clearMenu;
    QAction* clearGraphicsAction;
    QAction* clearTextAction;
    QAction* clearRingAction;
    QAction* resetAction;
    QMenu* diagnosticsMenu;
    std::array<QAction*, 3> diagnosticsActions; // in Diagnostics::Mode order
    QAction* exitAction;
    QAction* aboutAction; // informational only
    QAction* savePictureAction; // the screen as it is seen, into a PNG file
    QAction* copyPictureAction; // ... onto the clipboard
    QAction* utf8Action; // checked: the port's text is UTF-8; not: code page 437
    // What else each port keeps, all off (the terminal's own behaviour) until chosen:
    QMenu* portSettingsMenu;
    QAction* lfNewLineAction;   // a received LF alone starts a new line
    std::array<QAction*, 3> enterActions;   // what Enter sends, in LineEnd order
    QAction* localEchoAction;
    std::array<QAction*, 3> logFormActions; // in LogForm order
    QAction* modemLinesAction;  // the modem lines in the status line
    QAction* breakLengthAction;
    QAction* trafficViewAction; // the line's bytes in a window of their own
    QAction* sendFileAction;    // a file to the board (XMODEM, YMODEM, ZMODEM)
    QAction* receiveFileAction; // a file from the board on request (X/YMODEM, ZMODEM)
};
