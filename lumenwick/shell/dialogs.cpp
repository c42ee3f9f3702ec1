#include "shell/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>

static TDialogAnswers Answers;

void SetDialogAnswers(const TDialogAnswers& answers) { Answers = answers; }
void ClearDialogAnswers() { Answers = TDialogAnswers(); }

static QWidget* DialogParent() { return QApplication::activeWindow(); }

void ShowMessage(const std::string& text)
{
    if (Answers.message) {
        Answers.message(text);
        return;
    }
    QString shown = QString::fromLatin1(text.data(), qsizetype(text.size()));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), shown, QMessageBox::Ok,
                    DialogParent());
    box.exec();
}

bool PromptText(const QString& title, const QString& prompt, QString& value)
{
    if (Answers.text)
        return Answers.text(title, prompt, value);
    QInputDialog dlg(DialogParent());
    dlg.setWindowTitle(title);
    dlg.setLabelText(prompt);
    dlg.setTextValue(value);
    dlg.resize(420, dlg.sizeHint().height());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = dlg.textValue();
    return true;
}

QString PromptOpenFile(const QString& folder, const QString& filter)
{
    if (Answers.openFile)
        return Answers.openFile(folder, filter);
    QFileDialog dlg(DialogParent(), QString(), folder, filter);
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

QString PromptSaveFile(const QString& folder)
{
    if (Answers.saveFile)
        return Answers.saveFile(folder);
    QFileDialog dlg(DialogParent(), QString(), folder);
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

bool PromptFont(QFont& font)
{
    if (Answers.font)
        return Answers.font(font);
    bool ok = false;
    // Qt's own dialog, like the file dialogs: a desktop's native one would need the GLib
    // event loop, which the terminal does not run.
    QFont chosen = QFontDialog::getFont(&ok, font, DialogParent(), QString(), QFontDialog::DontUseNativeDialog);
    if (ok)
        font = chosen;
    return ok;
}
