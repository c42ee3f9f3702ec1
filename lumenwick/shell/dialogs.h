#pragma once
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

// Every message box, prompt and dialog of the terminal goes through these, so
// that tests can read what the user would see and answer in the user's place.
// Message texts keep their carriage returns; the box shows each as a line break.

void showMessage(const QString& text);
// A text in UTF-8, as paths and names from the system come (Qt reads file names so too).
void showMessage(const std::string& text);
inline void showMessage(const char* text) { showMessage(std::string(text)); }
// A box that also goes away by itself, without an answer, once sender emits signal (a
// SIGNAL() of it): the news it tells has become moot (the device came back).
void showMessageUntil(const QString& text, const QObject* sender, const char* signal);

// The one-line input prompt. Returns false when the user cancels.
bool promptText(const QString& title, const QString& prompt, QString& value);

// A serial port the CONNECT prompt offers, with what it is.
struct PortChoice {
    QString path;
    QString description;
    bool operator==(const PortChoice&) const = default;
};
// The CONNECT prompt: the line to edit, and below it the ports present now, newest first;
// choosing one puts its path in the line, with the rate the line had. Return takes the
// line as it stands. Returns false when the user cancels.
bool promptPort(const QString& title, const QString& prompt, QString& value, const std::vector<PortChoice>& ports);

// A question with two answers: true for `yes` (the button's caption), false for Cancel.
bool askQuestion(const QString& text, const QString& yes);

// File dialogs. An empty result means the user cancelled.
QString promptOpenFile(const QString& folder, const QString& filter);
// The save dialog, at folder, offering name when one is given.
QString promptSaveFile(const QString& folder, const QString& name = QString());

// A choice among items (index in and out: the one offered, the one chosen). Returns
// false when the user cancels.
bool promptChoice(const QString& title, const QString& prompt, const QStringList& items, int& index);
// The folder dialog, at folder. An empty result means the user cancelled.
QString promptFolder(const QString& folder);

// The font dialog. Returns false when the user cancels.
bool promptFont(QFont& font);

// Tests install answerers; an unset member falls back to the real dialog.
struct DialogAnswers {
    std::function<void(const std::string&)> message; // the text in UTF-8
    std::function<bool(const QString&, const QString&)> question; // the text and the yes button
    std::function<bool(const QString&, const QString&, QString&)> text;
    // The CONNECT prompt; without it the text answerer answers it.
    std::function<bool(const QString&, const QString&, QString&, const std::vector<PortChoice>&)> port;
    std::function<QString(const QString&, const QString&)> openFile;
    std::function<QString(const QString&)> saveFile; // given the folder, or folder/name when a name is offered
    std::function<bool(QFont&)> font;
    std::function<bool(const QString&, const QString&, const QStringList&, int&)> choice;
    std::function<QString(const QString&)> folder;
};
void setDialogAnswers(const DialogAnswers& installed);
void clearDialogAnswers();
