/*
 * Puts a modal box, prompt or file dialog on the screen for its caller and brings back the answer.
 * Each call first tries its answerer in the shared answers and, if one is set, uses it without
 * building a widget. Otherwise it builds the dialog on the stack, lifts it above the other windows
 * and blocks in exec(), whose own event loop keeps timers and signals running meanwhile. Values
 * passed by reference are written by the real dialogs after an accept, so a cancel leaves them as
 * they were.
 */
#include "shell/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

#include <unistd.h>

// Process-wide on purpose: this is the one seam every box and prompt passes through.
static DialogAnswers answers;

// Replaces the whole set at once: a member left unset in installed also drops the answerer that
// was there before.
void setDialogAnswers(const DialogAnswers& installed) { answers = installed; }
void clearDialogAnswers() { answers = DialogAnswers(); }

// Null while no window of the program is active; the dialog then opens without a parent. From
// inside another dialog, that dialog is the parent.
static QWidget* dialogParent() { return QApplication::activeWindow(); }

// Boxes and prompts go above every other window, those that stay on top included (the
// port list sits centred over the terminal): a box no one can read cannot be answered.
static void keepOnTop(QWidget* dialog) { dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true); }

bool askQuestion(const QString& text, const QString& yes)
{
    if (answers.question)
        return answers.question(text, yes);
    // The answerer above gets the text with its returns; only the box sees this copy. Each return
    // becomes one line feed, so "a\rb" takes two lines.
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), shown, QMessageBox::NoButton,
                    dialogParent());
    QPushButton* accept = box.addButton(yes, QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    // Return pressed without reading must not say yes.
    box.setDefaultButton(QMessageBox::Cancel);
    keepOnTop(&box);
    box.exec();
    // The yes button has a caption of its own and no standard code, so the answer is told by
    // comparing pointers. Escape or closing the box counts as Cancel and gives false.
    return box.clickedButton() == accept;
}

void showMessage(const QString& text)
{
    if (answers.message) {
        answers.message(text.toStdString());
        return;
    }
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), shown, QMessageBox::Ok,
                    dialogParent());
    keepOnTop(&box);
    box.exec();
}

void showMessage(const std::string& text) { showMessage(QString::fromStdString(text)); }

void showMessageUntil(const QString& text, const QObject* sender, const char* signal)
{
    if (answers.message) {
        answers.message(text.toStdString());
        return;
    }
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), shown, QMessageBox::Ok,
                    dialogParent());
    keepOnTop(&box);
    // The signal arrives as a SIGNAL() string, so the slot has to be named the same way. Only an
    // emission from here on closes the box; the connection ends with the box when the function
    // returns.
    QObject::connect(sender, signal, &box, SLOT(accept()));
    box.exec();
}

bool promptText(const QString& title, const QString& prompt, QString& value)
{
    if (answers.text)
        return answers.text(title, prompt, value);
    QInputDialog dlg(dialogParent());
    dlg.setWindowTitle(title);
    dlg.setLabelText(prompt);
    dlg.setTextValue(value);
    // Wider than the hint, so that a long value can be read; the height stays as the hint has it.
    dlg.resize(420, dlg.sizeHint().height());
    keepOnTop(&dlg);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = dlg.textValue();
    return true;
}

bool promptPort(const QString& title, const QString& prompt, QString& value, const std::vector<PortChoice>& ports)
{
    if (answers.port)
        return answers.port(title, prompt, value, ports);
    if (answers.text)
        return answers.text(title, prompt, value);
    QDialog dlg(dialogParent());
    dlg.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(new QLabel(prompt, &dlg));
    auto* line = new QLineEdit(value, &dlg);
    layout->addWidget(line);
    auto* list = new QListWidget(&dlg);
    list->setFocusPolicy(Qt::ClickFocus); // Return in the line takes the line, as typed
    for (const PortChoice& port : ports) {
        auto* item = new QListWidgetItem(port.path + QStringLiteral("    ") + port.description, list);
        // The path is also kept apart from the visible text, so that choosing an item need not
        // split it from the description.
        item->setData(Qt::UserRole, port.path);
    }
    // The placeholder can be neither selected nor clicked. It also gives the size hints below a
    // row to measure, which an empty list lacks.
    if (ports.empty()) {
        auto* none = new QListWidgetItem(QStringLiteral("no serial ports found"), list);
        none->setFlags(Qt::NoItemFlags);
    }
    list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() + 24);
    // Six rows at most, the rest scroll: with rows of 20 pixels and a frame of 1, that is 122.
    list->setMaximumHeight(list->sizeHintForRow(0) * 6 + 2 * list->frameWidth());
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // A port chosen from the list takes the place of the path, keeping the rate typed.
    auto choose = [line](QListWidgetItem* item) {
        // An item that carries no path leaves the line alone.
        const QString path = item->data(Qt::UserRole).toString();
        if (path.isEmpty())
            return;
        const QString text = line->text();
        // All from the first colon on is kept: "/dev/ttyUSB0:9600" with /dev/ttyACM0 chosen
        // becomes "/dev/ttyACM0:9600". Without a colon the line becomes the bare path.
        const int colon = text.indexOf(QLatin1Char(':'));
        line->setText(colon < 0 ? path : path + text.mid(colon));
        // The click took the focus to the list; back in the line, the rate can be edited at once.
        line->setFocus();
    };
    QObject::connect(list, &QListWidget::itemClicked, &dlg, choose);
    // Control-C copies a port's line, by-id name and all.
    auto* copy = new QShortcut(QKeySequence::Copy, list, nullptr, nullptr, Qt::WidgetShortcut);
    // The shortcut works only while the list has the focus, so the line keeps its own copy key. No
    // item is current until one is picked, hence the test.
    QObject::connect(copy, &QShortcut::activated, list, [list] {
        if (QListWidgetItem* item = list->currentItem())
            QGuiApplication::clipboard()->setText(item->text());
    });
    // The path must be in the line before the dialog is accepted, since the result is read from
    // the line afterwards.
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, [&dlg, choose](QListWidgetItem* item) {
        choose(item);
        dlg.accept();
    });
    line->setFocus();
    // Typing replaces the offered value as a whole.
    line->selectAll();
    dlg.resize(std::max(420, dlg.sizeHint().width()), dlg.sizeHint().height());
    keepOnTop(&dlg);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = line->text();
    return true;
}

QString promptOpenFile(const QString& folder, const QString& filter)
{
    if (answers.openFile)
        return answers.openFile(folder, filter);
    QFileDialog dlg(dialogParent(), QString(), folder, filter);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    // Keeps the user from renaming, deleting or creating anything from within the dialog.
    dlg.setOption(QFileDialog::ReadOnly, true);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setViewMode(QFileDialog::Detail);
    keepOnTop(&dlg);
    // The second test guards first(), which must not be called on an empty list.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

QString promptSaveFile(const QString& folder, const QString& name)
{
    // The answerer gets a single path: folder /logs and name a.log arrive as /logs/a.log.
    if (answers.saveFile)
        return answers.saveFile(name.isEmpty() ? folder : QDir(folder).filePath(name));
    QFileDialog dlg(dialogParent(), QString(), folder);
    if (!name.isEmpty())
        dlg.selectFile(name);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // Lets the user name a file that does not exist yet.
    dlg.setFileMode(QFileDialog::AnyFile);
    // The log may replace an old file without asking.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setViewMode(QFileDialog::Detail);
    keepOnTop(&dlg);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

bool promptChoice(const QString& title, const QString& prompt, const QStringList& items, int& index)
{
    if (answers.choice)
        return answers.choice(title, prompt, items, index);
    QInputDialog dlg(dialogParent());
    dlg.setWindowTitle(title);
    dlg.setLabelText(prompt);
    dlg.setComboBoxItems(items);
    dlg.setComboBoxEditable(false);
    // An index outside the list, such as -1, offers no item in particular.
    if (index >= 0 && index < items.size())
        dlg.setTextValue(items[index]);
    keepOnTop(&dlg);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The dialog gives back a text, not a position, so the items must differ: of A, B, A the third
    // would come back as 0.
    index = int(items.indexOf(dlg.textValue()));
    // An accept on an empty list finds nothing: index becomes -1 and the result is false.
    return index >= 0;
}

QString promptFolder(const QString& folder)
{
    if (answers.folder)
        return answers.folder(folder);
    QFileDialog dlg(dialogParent(), QString(), folder);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    keepOnTop(&dlg);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

// The font passed in is the one the dialog starts from, and it is replaced only on accept.
bool promptFont(QFont& font)
{
    if (answers.font)
        return answers.font(font);
    // Qt's own dialog, like the file dialogs: a desktop's native one would need the GLib
    // event loop, which the terminal does not run.
    QFontDialog dlg(font, dialogParent());
    dlg.setOption(QFontDialog::DontUseNativeDialog, true);
    keepOnTop(&dlg);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    font = dlg.selectedFont();
    return true;
}
