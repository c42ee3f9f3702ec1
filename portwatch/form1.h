// The port list window: a small always-on-top list of the machine's serial
// ports, kept current from the watcher's events.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QFrame;
class QMenu;
class QPlainTextEdit;
class QTimer;
class TCheckThread;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // The roots default to the real system; tests point them at fake trees.
    explicit TForm1(std::string sysTtyRoot = "/sys/class/tty", std::string devRoot = "/dev",
                    std::string watchDir = "/dev", QWidget* parent = nullptr);
    ~TForm1() override;

    QPlainTextEdit* Memo1;
    QFrame* Panel1;
    QTimer* Timer1;
    QMenu* PopupMenu1;
    QAction* MenuItem1;
    QAction* MenuItem2;
    QAction* MenuItem3;

    bool FirstActivation = true;
    std::unique_ptr<TCheckThread> CheckThread;

    // The memo's lines (none for an empty text), and their replacement.
    std::vector<std::string> Lines() const;
    void ShowLines(const std::vector<std::string>& lines);

public slots:
    void FormActivate();
    void Timer1Timer();
    void MenuItem1Click();
    void MenuItem2Click();
    void MenuItem3Click();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    std::string SysTtyRoot;
    std::string DevRoot;
    std::string WatchDir;
    bool Centred = false;
};

extern TForm1* Form1;
