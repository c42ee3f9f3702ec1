/*
 * Builds the screen's context menu once, top to bottom, and leaves a pointer to each entry in the
 * struct for the window to use. Two local helpers do the work: one adds a plain entry, the other
 * fills an array with checkable entries that exclude one another. The order of the calls is the
 * order on screen, and each submenu has to be created before entries can go into it. Nothing is
 * connected here, so the initial check marks set no behaviour by themselves.
 */
#include "shell/contextmenu.h"

#include <QActionGroup>

ContextMenu::ContextMenu(QWidget* parent) : menu(new QMenu(parent))
{
    auto item = [](QMenu* m, const char* caption) { return m->addAction(QString::fromLatin1(caption)); };
    // Radio entries: one of the group is checked at a time.
    auto group = [parent](auto& actions, QMenu* m, std::initializer_list<const char*> captions) {
        // The group belongs to the parent widget, as the menu does, so it outlives this
        // constructor although the struct keeps no pointer to it.
        auto* g = new QActionGroup(parent);
        size_t i = 0;
        for (const char* caption : captions) {
            // The index is not checked against the array: a list may have at most as many captions
            // as its array has elements, and a shorter one leaves the remaining pointers unset.
            actions[i] = m->addAction(QString::fromLatin1(caption));
            actions[i]->setCheckable(true);
            g->addAction(actions[i]);
            ++i;
        }
    };

    connectAction = item(menu, "CONNECT");
    disconnectAction = item(menu, "DISCONNECT");
    startLogAction = item(menu, "LOG to file");
    stopLogAction = item(menu, "STOP logging");
    copyViewAction = item(menu, "select/copy text");
    pasteMenu = menu->addMenu(QStringLiteral("paste"));
    pasteClipboardAction = item(pasteMenu, "from clipboard");
    pasteFileAction = item(pasteMenu, "from text file");
    cancelPasteAction = item(menu, "CANCEL paste");
    menu->addSeparator();
    screenFontAction = item(menu, "screen font");
    fontColourMenu = menu->addMenu(QStringLiteral("font colour"));
    group(fontColourActions, fontColourMenu, {"Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "WHITE", "swap B/W"});
    // Index 6 is WHITE, the seventh caption, since the array counts from 0.
    fontColourActions[6]->setChecked(true);
    dimMenu = menu->addMenu(QStringLiteral("dimmable text"));
    group(dimActions, dimMenu, {"enabled", "bright #1", "bright #2"});
    dimActions[0]->setChecked(true);
    menu->addSeparator();
    clearMenu = menu->addMenu(QStringLiteral("clear/reset"));
    clearGraphicsAction = item(clearMenu, "graphics layer");
    clearTextAction = item(clearMenu, "text layer");
    clearRingAction = item(clearMenu, "ring buffer");
    resetAction = item(clearMenu, "RESET terminal");
    diagnosticsMenu = menu->addMenu(QStringLiteral("diagnostics"));
    // A caption's position is its index in the array, so reordering captions changes which mode an
    // entry stands for.
    group(diagnosticsActions, diagnosticsMenu, {"off", "Rx Data -> console", "VT and GFX codes"});
    diagnosticsActions[0]->setChecked(true);
    exitAction = item(menu, "exit");
    menu->addSeparator();
    aboutAction = item(menu, "Lumenwick  -  VT terminal with graphics");
    // Later entries go after those users know, which keep their places.
    menu->addSeparator();
    savePictureAction = item(menu, "save picture");
    copyPictureAction = item(menu, "copy picture");
    utf8Action = item(menu, "UTF-8");
    utf8Action->setCheckable(true);
    // One level, radio groups between separators, so every switch is a click away.
    portSettingsMenu = menu->addMenu(QStringLiteral("port settings"));
    lfNewLineAction = item(portSettingsMenu, "LF starts a new line");
    lfNewLineAction->setCheckable(true);
    portSettingsMenu->addSeparator();
    group(enterActions, portSettingsMenu, {"Enter sends CR", "Enter sends LF", "Enter sends CR LF"});
    enterActions[0]->setChecked(true);
    portSettingsMenu->addSeparator();
    localEchoAction = item(portSettingsMenu, "local echo");
    localEchoAction->setCheckable(true);
    portSettingsMenu->addSeparator();
    // A second group in the same submenu: choosing "log raw bytes" unchecks "log text as shown"
    // but leaves the Enter choice alone, because exclusion follows the group and not the
    // separators.
    group(logFormActions, portSettingsMenu, {"log text as shown", "log text with times", "log raw bytes"});
    logFormActions[0]->setChecked(true);
    portSettingsMenu->addSeparator();
    modemLinesAction = item(portSettingsMenu, "modem lines in status line");
    modemLinesAction->setCheckable(true);
    breakLengthAction = item(portSettingsMenu, "break length...");
    trafficViewAction = item(menu, "traffic view");
    sendFileAction = item(menu, "send file...");
    receiveFileAction = item(menu, "receive file...");
}
