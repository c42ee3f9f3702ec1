#pragma once
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>
#include <tuple>

#include "vt/keyboard.h"

class TForm1;

// An image inside the screen panel: the panel paints it, so it has no window of its own
// and never takes mouse events.
struct TImage {
    bool Visible = true;
    bool Enabled = true;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    QImage Picture; // Image3's own picture; Image1 and Image2 show the layers
};

// Panel1: holds the screen and paints the text layer, the graphics layer over it (black is
// see-through) and the keyboard-focus marker, only where something changed.
class TScreenPanel : public QWidget {
    Q_OBJECT
public:
    explicit TScreenPanel(TForm1* form);
    bool DoubleBuffered = true;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    TForm1* form;
    QImage scratch;
};

// Shape1: the frame round the screen.
class TShape : public QWidget {
public:
    using QWidget::QWidget;
    QColor PenColour = Qt::black;

protected:
    void paintEvent(QPaintEvent*) override;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9;
    TShape* Shape1;
    TScreenPanel* Panel1;
    TImage Image1, Image2, Image3;
    QLabel* VTcursor;
    QPlainTextEdit* Memo1;
    QWidget* Panel2;
    int Panel2Tag = 0; // ms the bell-volume overlay still stays up
    QTimer Timer1, Timer2, Timer3, Timer4;
    QMenu* PopupMenu1;
    QAction *MenuItem1A, *MenuItem1B, *MenuItem2A, *MenuItem2B, *MenuItem3, *MenuItem4A, *MenuItem4A1,
        *MenuItem4A2, *MenuItem4B, *MenuItem5, *MenuItem6, *MenuItem6A, *MenuItem6B, *MenuItem6C, *MenuItem6D,
        *MenuItem6E, *MenuItem6F, *MenuItem6G, *MenuItem6H, *MenuItem7, *MenuItem7A, *MenuItem7B, *MenuItem7C,
        *MenuItem8, *MenuItem8A, *MenuItem8B, *MenuItem8C, *MenuItem8D, *MenuItem9, *MenuItem9A, *MenuItem9B,
        *MenuItem9C, *MenuItem10, *MenuItem11;
    QMenu *Menu4A, *Menu6, *Menu7, *Menu8, *Menu9;
    bool PopupMenuAttached = true;
    bool FirstActivation = true;
    QString ApplicationTitle;
    QString DialogFolder; // initial folder of OpenDialog1 and SaveDialog1

    // Status line: what it wrote last, so a tick touches a widget only on a change.
    int StatusWrites = 0;
    int LastLinkState = -1;
    bool LastBlinkPhase = false;
    // What each caption was built from: a tick formats a text only when its input changed.
    struct {
        std::optional<std::tuple<uint8_t, int, int, uint8_t>> label1;
        std::optional<int64_t> rx, tx;
        std::optional<int> usage;
        std::optional<std::pair<int32_t, int32_t>> paste;
        std::optional<std::pair<int, int>> mouse;
    } CaptionSource;

    bool CopyViewOpen() const { return Memo1->isVisible(); }
    // Shift and Caps Lock as the X server sees them; the offscreen platform reads Caps off.
    void ReadShiftAndCaps(bool& shift, bool& caps);

public slots:
    void FormCreate();
    void FormDestroy();
    void ApplicationProperties1Activate();
    void ApplicationProperties1Deactivate();
    void PopupMenu1Popup();
    void GenericMouseClick() {}
    void MenuItem1AClick(QAction* sender);
    void MenuItem1BClick();
    void MenuItem2AClick();
    void MenuItem2BClick();
    void MenuItem3Click();
    void MenuItem4A1and2Click(QAction* sender);
    void MenuItem4BClick();
    void MenuItem5Click();
    void MenuItem6MultiClick(QAction* sender);
    void MenuItem7MultiClick(QAction* sender);
    void MenuItem8MultiClick(QAction* sender);
    void MenuItem9MultiClick(QAction* sender);
    void MenuItem10Click();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();

public:
    void FormKeyPress(uint8_t c);
    void FormKeyDown(int& key, TShiftState shift);
    void FormKeyUp(int key, TShiftState shift);
    void CloseCopyView();
    void NoteCopyViewKey(int qtKey);
    bool CopyViewKeyPressed = false; // Return or Escape went down while the view was open
    void ShowVolumeOverlay();
    void StatusStep();
    // Brings the widgets in line with the terminal's state after a handler has run.
    void SyncScreen();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildComponents();
    void BuildMenu();
    void SetCaption(QLabel* label, const QString& text);
    void SetBackground(QWidget* w, QRgb colour);
    void SetVisible(QWidget* w, bool visible);
    void UpdateMenuChecks();
    void PlaceLayers();
    void ResizeScreen();
    bool destroyed = false;
    bool graphicsShown = false;
};

extern TForm1* Form1;
// Tests run without the bell thread so that they can count bells themselves.
extern bool StartBellOnCreate;
