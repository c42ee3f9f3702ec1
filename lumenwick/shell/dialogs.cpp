#include "shell/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>

// Process-wide on purpose: this is the one seam every box and prompt passes through.
static DialogAnswers answers;

void setDialogAnswers(const DialogAnswers& installed) { answers = installed; }
void clearDialogAnswers() { answers = DialogAnswers(); }

static QWidget* dialogParent() { return QApplication::activeWindow(); }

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
    box.exec();
}

void showMessage(const std::string& text) { showMessage(QString::fromStdString(text)); }

bool promptText(const QString& title, const QString& prompt, QString& value)
{
    if (answers.text)
        return answers.text(title, prompt, value);
    QInputDialog dlg(dialogParent());
    dlg.setWindowTitle(title);
    dlg.setLabelText(prompt);
    dlg.setTextValue(value);
    dlg.resize(420, dlg.sizeHint().height());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = dlg.textValue();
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
    dlg.setOption(QFileDialog::ReadOnly, true);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setViewMode(QFileDialog::Detail);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

QString promptSaveFile(const QString& folder)
{
    if (answers.saveFile)
        return answers.saveFile(folder);
    QFileDialog dlg(dialogParent(), QString(), folder);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // The log may replace an old file without asking.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setViewMode(QFileDialog::Detail);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

bool promptFont(QFont& font)
{
    if (answers.font)
        return answers.font(font);
    bool ok = false;
    // Qt's own dialog, like the file dialogs: a desktop's native one would need the GLib
    // event loop, which the terminal does not run.
    QFont chosen = QFontDialog::getFont(&ok, font, dialogParent(), QString(), QFontDialog::DontUseNativeDialog);
    if (ok)
        font = chosen;
    return ok;
}
