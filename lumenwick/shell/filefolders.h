#pragma once
#include <QString>

#include <array>

// Where each file dialog starts: the folder last used for it, and the first time the
// user's documents folder, or the home folder where there is none. The program's own
// folder is never one: a build tree or /usr/bin is no place for the user's files.
class FileFolders {
public:
    enum Dialog { Log, PasteFile, Picture, SendFile, Received, DialogCount };

    QString startIn(Dialog dialog) const;
    // A file was chosen in the dialog: its folder is where the dialog starts next time.
    void used(Dialog dialog, const QString& chosenFile);

    // The documents folder where it exists, else home.
    static QString firstFolder();
    // Where received files go: the folder last chosen for them, the downloads folder at
    // first (documents, or home, where there is none).
    QString receiveFolder() const;
    void receivedInto(const QString& folder) { m_last[size_t(Received)] = folder; }

private:
    std::array<QString, DialogCount> m_last;
};
