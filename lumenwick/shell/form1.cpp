/*
 * Builds and runs the terminal's main window: a row of status labels above a framed panel of 80 by
 * 24 cells. The constructor makes the widgets, then the menu, then loads settings, creates the
 * layers and starts four timers. Those timers step the status line, drain and pump the received
 * data, feed a paste and check the link's presence. Drawing code marks dirty areas on the text and
 * graphics layers, and SyncScreen turns them into repaints of the panel. Keys become virtual
 * codes; text goes out on press or release, and hotkeys act on release.
 */
#include "shell/form1.h"

#include "graphics/drawing.h"
#include "graphics/palette.h"
#include "serial/connect.h"
#include "serial/serial.h"
#include "shell/clock.h"
#include "shell/config.h"
#include "shell/dialogs.h"
#include "shell/rxring.h"
#include "shell/status.h"
#include "shell/terminal.h"
#include "utilities/bell.h"
#include "utilities/copyview.h"
#include "utilities/diagnostics.h"
#include "utilities/paste.h"
#include "utilities/termlog.h"
#include "vt/mouse.h"
#include "vt/screen.h"
#include "vt/vtinterp.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "shell/capslock.h"

// Points at the live form: set first thing in the constructor, cleared by the destructor. The
// connect prompt's hooks test it before use.
TForm1* Form1 = nullptr;
// Read once, in FormCreate, so it has to be set before the form is constructed.
bool StartBellOnCreate = true;

// Takes each byte as one Latin-1 character, so it suits the status texts but not UTF-8, where a
// letter of two bytes would come out as two characters.
static QString FromStd(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// ---------------------------------------------------------------------------
// The keyboard-focus marker: a keyboard crossed out, on black (see-through).

static QImage KeyboardMarkerPicture()
{
    QImage img(150, 150, QImage::Format_RGB32);
    // Black is the see-through colour when the panel lays this picture over the text, so the fill
    // is the transparent part.
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 2));
    p.setBrush(QColor(0x60, 0x60, 0x60));
    p.drawRoundedRect(QRectF(14, 48, 122, 58), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF0, 0xF0, 0xF0));
    // Three rows of 10, 9 and 8 keys, each row starting 5 pixels further right: the last starts at
    // x = 31 and its eighth key ends at 116.
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 10 - row; ++k)
            p.drawRect(QRectF(21 + row * 5 + k * 11, 55 + row * 12, 8, 8));
    p.drawRect(QRectF(42, 92, 66, 8)); // space bar
    QPen red(QColor(0xE0, 0x10, 0x10), 11);
    p.setPen(red);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(12, 12, 126, 126));
    p.drawLine(QPointF(31, 31), QPointF(119, 119));
    // The painter has to finish before the pixels are changed directly below.
    p.end();
    // Antialiasing must not leave near-black pixels that would show as dark specks.
    for (int y = 0; y < img.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        // A pixel goes to pure black when its three channels add up to less than 48: (15,15,15)
        // makes 45 and is cleared, (16,16,16) makes 48 and stays.
        for (int x = 0; x < img.width(); ++x)
            if (qRed(line[x]) + qGreen(line[x]) + qBlue(line[x]) < 48)
                line[x] = qRgb(0, 0, 0);
    }
    return img;
}

// ---------------------------------------------------------------------------
// Panel1 and Shape1

TScreenPanel::TScreenPanel(TForm1* f) : QWidget(f), form(f)
{
    // paintEvent draws every pixel it is asked for, so Qt need not erase the background first,
    // which would flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only while a button is held, and the cell under the
    // pointer could not be followed.
    setMouseTracking(true);
    // The panel never takes the keyboard; the form keeps it, because the form's key events drive
    // the terminal.
    setFocusPolicy(Qt::NoFocus);
}

// Copies the pixels of src that are not black over dst. The whole screen is composed
// at every frame while text scrolls, so four pixels go at a time where the CPU allows.
static void OverlayLine(const QRgb* src, QRgb* dst, int n)
{
    int x = 0;
#ifdef __SSE2__
    // The mask drops the top byte, which is 0xFF in an RGB32 image: opaque black is 0xFF000000 and
    // would not compare equal to zero without it.
    const __m128i colourBits = _mm_set1_epi32(0x00FFFFFF), zero = _mm_setzero_si128();
    // Stops while four whole pixels remain: for n = 10 it takes 0 to 3 and 4 to 7, and the plain
    // loop below does 8 and 9. The loads are the unaligned kind because a dirty area can start at
    // any column.
    for (; x + 4 <= n; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
        // All ones where the source pixel is black. The store below then keeps dst there and takes
        // src elsewhere, without a branch per pixel.
        const __m128i black = _mm_cmpeq_epi32(_mm_and_si128(s, colourBits), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_or_si128(_mm_and_si128(black, d), _mm_andnot_si128(black, s)));
    }
#endif
    for (; x < n; ++x)
        if (src[x] & 0xFFFFFF)
            dst[x] = src[x];
}

void TScreenPanel::paintEvent(QPaintEvent* e)
{
    // Only the part asked for is composed: text first, then graphics, then the focus marker. It
    // happens in scratch and reaches the window in one draw, so no half-composed frame is seen.
    const QRect r = e->rect() & rect();
    if (r.isEmpty())
        return;
    // The buffer is kept between paints and made anew only when the panel changes size.
    if (scratch.size() != size()) {
        scratch = QImage(size(), QImage::Format_RGB32);
        scratch.fill(Qt::gray);
    }
    TextLayer.CopyTo(scratch, r);

    // Black is see-through on the graphics layer and on the focus marker.
    auto overlay = [&](const QImage& img, int left, int top) {
        // Clipped to both the repaint and the image, so the line pointers stay inside both
        // buffers. An image at left 490 in a repaint starting at 500 is read from its column 10.
        // With no overlap the rectangle is empty and the loop does not run.
        const QRect area = r & QRect(left, top, img.width(), img.height());
        for (int y = area.top(); y <= area.bottom(); ++y)
            OverlayLine(reinterpret_cast<const QRgb*>(img.constScanLine(y - top)) + (area.left() - left),
                        reinterpret_cast<QRgb*>(scratch.scanLine(y)) + area.left(), area.width());
    };
    if (GraphicsLayerVisible && !GraphicsLayer.isNull())
        overlay(GraphicsLayer, form->Image2.Left, form->Image2.Top);
    if (form->Image3.Visible)
        overlay(form->Image3.Picture, form->Image3.Left, form->Image3.Top);

    QPainter p(this);
    p.drawImage(r.topLeft(), scratch, r);
}

static TShiftState MouseShift(Qt::KeyboardModifiers m) { return ShiftStateFromQt(m); }

void TScreenPanel::mousePressEvent(QMouseEvent* e)
{
    // The second press of a double click arrives here too, since Qt's default double-click handler
    // calls this one.
    const TShiftState s = MouseShift(e->modifiers());
    MousePressed(SenderPanel, "Panel1", e->position().x(), e->position().y(), e->button() == Qt::LeftButton,
                 s & ssShift, s & ssAlt, s & ssCtrl);
    e->accept();
}

void TScreenPanel::mouseReleaseEvent(QMouseEvent* e)
{
    // On a release, button() names the button just let go, not those still held.
    const TShiftState s = MouseShift(e->modifiers());
    MouseReleased(SenderPanel, "Panel1", e->position().x(), e->position().y(), e->button() == Qt::LeftButton,
                  s & ssShift, s & ssAlt, s & ssCtrl);
    e->accept();
}

void TScreenPanel::mouseMoveEvent(QMouseEvent* e) { MouseMoved(SenderPanel, "Panel1", e->position().x(), e->position().y()); }

void TShape::paintEvent(QPaintEvent*)
{
    // A 3-pixel pen round the screen; the panel covers the inside.
    QPainter p(this);
    p.fillRect(rect(), PenColour);
}

// ---------------------------------------------------------------------------
// Construction

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    Form1 = this;
    // CustomizeWindowHint turns off the default decorations, leaving those listed. There is no
    // maximise button, because the window has a fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFocusPolicy(Qt::StrongFocus);
    // The order matters: FormCreate moves the labels and sets the menu's check marks, so both must
    // exist by then.
    BuildComponents();
    BuildMenu();
    FormCreate();
}

TForm1::~TForm1()
{
    // Does nothing when the shutdown has already run, because FormDestroy keeps a flag.
    FormDestroy();
    // Another form may have been created since and taken the pointer; it must keep it.
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::BuildComponents()
{
    setAutoFillBackground(true);
    SetBackground(this, Silver);

    QFont labelFont(QStringLiteral("Courier 10 Pitch"));
    labelFont.setStyleHint(QFont::TypeWriter);
    labelFont.setPixelSize(11);
    struct {
        QLabel** label;
        int left, width;
        const char* caption;
        const char* hint;
        QRgb colour;
        bool centred;
    } labels[] = {
        {&Label1, 0, 182, "00  row=01  col=01  key=01", nullptr, Silver, false},
        {&Label2, 196, 35, "00000", "time since last Rx", Silver, false},
        {&Label3, 245, 35, "00000", "time since last Tx", Silver, false},
        {&Label4, 294, 35, "00%", "Rx buffer usage", Grey, true},
        {&Label5, 336, 70, "online", nullptr, Grey, true},
        {&Label6, 413, 70, "logging", nullptr, Grey, true},
        {&Label7, 490, 70, "[000000]", "size of paste buffer", Grey, true},
        {&Label8, 574, 49, "(00,00)", nullptr, Silver, false},
    };
    for (auto& d : labels) {
        QLabel* l = new QLabel(QString::fromLatin1(d.caption), this);
        l->setFont(labelFont);
        l->setGeometry(d.left, 0, d.width, 14);
        l->setAutoFillBackground(true);
        SetBackground(l, d.colour);
        if (d.hint)
            l->setToolTip(QString::fromLatin1(d.hint));
        l->setAlignment(d.centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        *d.label = l;
    }
    // SetBackground counted the colouring of the labels above; the count of status writes begins
    // after that.
    StatusWrites = 0;

    // Siblings stack in the order they are made, so the panel made next lies over the middle of
    // the frame and leaves only its edge to be seen.
    Shape1 = new TShape(this);
    Panel1 = new TScreenPanel(this);
    Panel1->setAutoFillBackground(false);

    // A child of the panel, so its position is in panel pixels, and it shows above the layers the
    // panel paints.
    VTcursor = new QLabel(QStringLiteral("_"), Panel1);
    VTcursor->setAutoFillBackground(true);
    VTcursor->setMargin(0);
    VTcursor->setIndent(0);
    // The marker covers a cell and takes the mouse there; the event filter installed below passes
    // its clicks and moves on.
    VTcursor->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    VTcursor->setMouseTracking(true);
    VTcursor->installEventFilter(this);
    VTcursor->hide();

    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setReadOnly(true);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Selecting by mouse or keyboard is all the copy view allows; the text cannot be edited.
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without a margin, 80 by 24 cells of text have the whole panel to themselves.
    Memo1->document()->setDocumentMargin(0);
    Memo1->resize(94, 90);
    Memo1->installEventFilter(this);

    Panel2 = new QWidget(Panel1);
    Panel2->setAutoFillBackground(true);
    SetBackground(Panel2, Silver);
    auto* layout = new QVBoxLayout(Panel2);
    layout->setContentsMargins(0, 0, 0, 0);
    Label9 = new QLabel(Panel2);
    QFont f9(QStringLiteral("Courier 10 Pitch"));
    f9.setStyleHint(QFont::TypeWriter);
    f9.setBold(true);
    Label9->setFont(f9);
    Label9->setMargin(20);
    Label9->setAlignment(Qt::AlignCenter);
    QPalette p9 = Label9->palette();
    p9.setColor(QPalette::WindowText, Qt::black);
    Label9->setPalette(p9);
    layout->addWidget(Label9);
    Panel2->hide();

    Image3.Picture = KeyboardMarkerPicture();

    Timer1.setInterval(15);
    Timer2.setInterval(45);
    // Only the starting value: PasteTick may ask for another interval as a paste goes on.
    Timer3.setInterval(300);
    Timer4.setInterval(500);
    // Precise timers keep their schedule without drift; started together, the pump, paste
    // and presence ticks then fall on status ticks and share their wake-ups.
    for (QTimer* t : {&Timer1, &Timer2, &Timer3, &Timer4})
        t->setTimerType(Qt::PreciseTimer);
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    connect(&Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
    connect(&Timer4, &QTimer::timeout, this, &TForm1::Timer4Timer);

    // With the form as context, the connection ends when the form is destroyed. States other than
    // active and inactive leave the marker as it is.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            ApplicationProperties1Activate();
        else if (s == Qt::ApplicationInactive)
            ApplicationProperties1Deactivate();
    });
}

void TForm1::BuildMenu()
{
    PopupMenu1 = new QMenu(this);
    auto item = [](QMenu* menu, const char* caption) { return menu->addAction(QString::fromLatin1(caption)); };
    MenuItem1A = item(PopupMenu1, "CONNECT");
    MenuItem1B = item(PopupMenu1, "DISCONNECT");
    MenuItem2A = item(PopupMenu1, "LOG to file");
    MenuItem2B = item(PopupMenu1, "STOP logging");
    MenuItem3 = item(PopupMenu1, "select/copy text");
    Menu4A = PopupMenu1->addMenu(QStringLiteral("paste"));
    // The entry that opens the submenu is kept as an action, so PopupMenu1Popup can hide the whole
    // submenu while a paste runs.
    MenuItem4A = Menu4A->menuAction();
    MenuItem4A1 = item(Menu4A, "from clipboard");
    MenuItem4A2 = item(Menu4A, "from text file");
    MenuItem4B = item(PopupMenu1, "CANCEL paste");
    PopupMenu1->addSeparator();
    MenuItem5 = item(PopupMenu1, "screen font");
    Menu6 = PopupMenu1->addMenu(QStringLiteral("font colour"));
    MenuItem6 = Menu6->menuAction();
    // An action group is exclusive unless told otherwise: checking one colour unchecks the one
    // before.
    auto* group6 = new QActionGroup(this);
    QAction** colours[] = {&MenuItem6A, &MenuItem6B, &MenuItem6C, &MenuItem6D,
                           &MenuItem6E, &MenuItem6F, &MenuItem6G, &MenuItem6H};
    const char* colourNames[] = {"Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "WHITE", "swap B/W"};
    for (int i = 0; i < 8; ++i) {
        *colours[i] = item(Menu6, colourNames[i]);
        (*colours[i])->setCheckable(true);
        group6->addAction(*colours[i]);
    }
    MenuItem6G->setChecked(true);
    Menu7 = PopupMenu1->addMenu(QStringLiteral("dimmable text"));
    MenuItem7 = Menu7->menuAction();
    auto* group7 = new QActionGroup(this);
    MenuItem7A = item(Menu7, "enabled");
    MenuItem7B = item(Menu7, "bright #1");
    MenuItem7C = item(Menu7, "bright #2");
    for (QAction* a : {MenuItem7A, MenuItem7B, MenuItem7C}) {
        a->setCheckable(true);
        group7->addAction(a);
    }
    MenuItem7A->setChecked(true);
    PopupMenu1->addSeparator();
    Menu8 = PopupMenu1->addMenu(QStringLiteral("clear/reset"));
    MenuItem8 = Menu8->menuAction();
    MenuItem8A = item(Menu8, "graphics layer");
    MenuItem8B = item(Menu8, "text layer");
    MenuItem8C = item(Menu8, "ring buffer");
    MenuItem8D = item(Menu8, "RESET terminal");
    Menu9 = PopupMenu1->addMenu(QStringLiteral("diagnostics"));
    MenuItem9 = Menu9->menuAction();
    auto* group9 = new QActionGroup(this);
    MenuItem9A = item(Menu9, "off");
    MenuItem9B = item(Menu9, "Rx Data -> console");
    MenuItem9C = item(Menu9, "VT and GFX codes");
    for (QAction* a : {MenuItem9A, MenuItem9B, MenuItem9C}) {
        a->setCheckable(true);
        group9->addAction(a);
    }
    MenuItem9A->setChecked(true);
    MenuItem10 = item(PopupMenu1, "exit");
    PopupMenu1->addSeparator();
    MenuItem11 = item(PopupMenu1, "Lumenwick  -  VT terminal with graphics");

    connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm1::PopupMenu1Popup);
    // The action passes itself as sender, which tells MenuItem1AClick that the command came from
    // the menu.
    connect(MenuItem1A, &QAction::triggered, this, [this] { MenuItem1AClick(MenuItem1A); });
    connect(MenuItem1B, &QAction::triggered, this, &TForm1::MenuItem1BClick);
    connect(MenuItem2A, &QAction::triggered, this, &TForm1::MenuItem2AClick);
    connect(MenuItem2B, &QAction::triggered, this, &TForm1::MenuItem2BClick);
    connect(MenuItem3, &QAction::triggered, this, &TForm1::MenuItem3Click);
    connect(MenuItem4A1, &QAction::triggered, this, [this] { MenuItem4A1and2Click(MenuItem4A1); });
    connect(MenuItem4A2, &QAction::triggered, this, [this] { MenuItem4A1and2Click(MenuItem4A2); });
    connect(MenuItem4B, &QAction::triggered, this, &TForm1::MenuItem4BClick);
    connect(MenuItem5, &QAction::triggered, this, &TForm1::MenuItem5Click);
    // The submenu's own signal carries the chosen action, so one handler serves the whole submenu
    // and compares pointers to find which it was.
    connect(Menu6, &QMenu::triggered, this, &TForm1::MenuItem6MultiClick);
    connect(Menu7, &QMenu::triggered, this, &TForm1::MenuItem7MultiClick);
    connect(Menu8, &QMenu::triggered, this, &TForm1::MenuItem8MultiClick);
    connect(Menu9, &QMenu::triggered, this, &TForm1::MenuItem9MultiClick);
    connect(MenuItem10, &QAction::triggered, this, &TForm1::MenuItem10Click);
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void TForm1::PlaceLayers()
{
    // The labels are 14 pixels high, so the frame starts at y = 16 and the panel at y = 18, 2
    // pixels inside the frame on each side. Cells of 8 by 16 make a panel of 640 by 384 and a
    // frame of 644 by 388.
    const int H = Label1->height();
    const int w = 80 * CellSize.width, h = 24 * CellSize.height;
    Shape1->setGeometry(0, H + 2, w + 4, h + 4);
    Shape1->PenColour = QColor(ColourToRgb(Palette[0]));
    Panel1->setGeometry(2, H + 4, w, h);
    Image1 = TImage{true, false, 0, 0, TextLayer.Width(), TextLayer.Height(), {}};
    Image2.Left = Image2.Top = 0;
    Image2.Width = GraphicsLayer.width();
    Image2.Height = GraphicsLayer.height();
    Image2.Enabled = false;
    // The window sizes itself to its contents.
    const int width = std::max(Label8->geometry().right() + 1, Shape1->geometry().right() + 1);
    const int height = Shape1->geometry().bottom() + 1;
    // After the first activation the size is fixed, and only the font command changes it.
    if (FirstActivation)
        resize(width, height);
}

void TForm1::FormCreate()
{
    // 1-2
    setWindowTitle(QStringLiteral("Lumenwick"));
    ApplicationTitle = QStringLiteral("Lumenwick");
    setWindowIconText(ApplicationTitle);
    ConfigPath = ComputeConfigPath();

    // 3: defaults, then the remembered settings.
    ScreenFont = DefaultScreenFont();
    // The defaults come before LoadConfig; set after it, they would overwrite what it had
    // restored.
    CellSize = MeasureCell(ScreenFont);
    LoadConfig();
    VTcursor->setFont(ScreenFont);
    UpdateMenuChecks();

    // 4-5: the palette, from the file beside the executable, then the black/white swap.
    SetupPalette(QCoreApplication::applicationFilePath());

    // 6-9: the frame and the panel below the status labels (already moved 2 pixels right).
    for (QLabel* l : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8})
        l->move(l->x() + 2, l->y());

    // 10-11: the two layers.
    TextLayer.Create(CellSize.width, CellSize.height, ScreenFont);
    CreateGraphicsLayer(80 * CellSize.width, 24 * CellSize.height);
    // Reads the sizes of both layers, so it has to follow their creation.
    PlaceLayers();

    // 12: the keyboard-focus marker, hidden.
    Image3.Left = Image3.Top = 0;
    Image3.Width = Image3.Picture.width();
    Image3.Height = Image3.Picture.height();
    Image3.Visible = false;
    Image3.Enabled = false;

    // 13: the cursor marker, a solid red block of one cell.
    VTcursor->move(0, 0);
    VTcursor->resize(CellSize.width, CellSize.height);
    SetBackground(VTcursor, Red);

    // 14-16
    Memo1->move(0, 0);
    Memo1->setToolTip(QStringLiteral("Select the text you want to copy using the mouse,\n"
                                     "then press control-C to copy it to the clipboard.\n"
                                     "When finished, press ENTER to exit this view."));
    // Label5 to Label7 were built grey; these are their starting colours. StatusStep changes those
    // of Label5 and Label7 later.
    SetBackground(Label5, Lime);
    SetBackground(Label6, Yellow);
    SetBackground(Label7, Aqua);
    QFont f9 = Label9->font();
    f9.setPointSize(16);
    Label9->setFont(f9);
    Panel2->move(0, 0);

    // 17
    DialogFolder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + '/';

    // 18-20: stacking, bottom to top: Memo1, the layers (painted by the panel), the marker.
    Memo1->setEnabled(false);
    Memo1->hide();
    Memo1->lower();
    // Above anything else in the panel at this point; the copy view and the volume overlay raise
    // themselves when they are shown.
    VTcursor->raise();

    // 22-25
    ClearCells(1, 1, 80, 24);
    SetInk(255, 0, 0, 1);
    ClearGraphicsLayer();
    CursorTo(1, 1);
    // All four start at now, so the elapsed times begin near zero rather than at the clock's whole
    // value.
    LastRxTime = LastTxTime = LastVtTime = ConnectTime = NowMs();

    // The prompt is a window of this same application, which stays active, so no state change
    // would show the marker; these hooks do it. They look up Form1 at each call instead of
    // capturing this, since they may outlast the form.
    ConnectPromptOpening = [] {
        if (Form1)
            Form1->ApplicationProperties1Deactivate();
    };
    ConnectPromptClosed = [] {
        if (Form1)
            Form1->ApplicationProperties1Activate();
    };

    // 26-28
    Timer1.start();
    Timer2.start();
    Timer3.start();
    Timer4.start();
    if (StartBellOnCreate)
        StartBellThread();
    setWindowState(Qt::WindowMinimized);
    // Applies what the steps above marked dirty or switched on, without waiting for the first
    // tick.
    SyncScreen();
}

void TForm1::FormDestroy()
{
    if (destroyed)
        return;
    // Set before the work starts, so a second call, such as the destructor's, returns at once.
    destroyed = true;
    // The timers stop first: a tick must not reach the log or the port while they are being
    // closed.
    Timer1.stop();
    Timer2.stop();
    Timer3.stop();
    Timer4.stop();
    SaveConfig();
    LogCloseAtExit();
    SerialClose();
    QThread::msleep(200);
}

void TForm1::closeEvent(QCloseEvent* e) { e->accept(); }

void TForm1::ApplicationProperties1Activate()
{
    if (FirstActivation) {
        FirstActivation = false;
        if (QScreen* s = screen()) {
            // On a free area of 1920 by 1040 the centre is (959,519), so a window of 644 by 404
            // goes to (637,317).
            const QRect area = s->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        // Equal minimum and maximum keep the user from resizing; MenuItem5Click has to lift them
        // before it can change the size.
        setFixedSize(size());
        Panel2->hide();
    }
    Image3.Left = 0;
    if (Image3.Visible) {
        Image3.Visible = false;
        Panel1->update();
    }
}

void TForm1::ApplicationProperties1Deactivate()
{
    // Against the right edge of the text: with a layer 640 wide and the marker 150 wide, at x =
    // 490.
    Image3.Left = Image1.Width - Image3.Width;
    Image3.Visible = true;
    Panel1->update(QRect(Image3.Left, Image3.Top, Image3.Width, Image3.Height));
}

void TForm1::PopupMenu1Popup()
{
    // Each pair of entries shows just one of the two, chosen by the state at the moment the menu
    // opens. PastePos is 0 when no paste is running.
    MenuItem1A->setVisible(LinkState == Offline);
    MenuItem1B->setVisible(LinkState != Offline);
    MenuItem2A->setVisible(!TerminalLog.active);
    MenuItem2B->setVisible(TerminalLog.active);
    MenuItem4A->setVisible(PastePos == 0);
    MenuItem4B->setVisible(PastePos != 0);
    UpdateMenuChecks();
}

void TForm1::UpdateMenuChecks()
{
    QAction* colours[] = {MenuItem6A, MenuItem6B, MenuItem6C, MenuItem6D,
                          MenuItem6E, MenuItem6F, MenuItem6G, MenuItem6H};
    // The colour counts from 1, the two modes below from 0. A value out of range leaves the check
    // marks alone instead of indexing past the array.
    if (FontColourChecked >= 1 && FontColourChecked <= 8)
        colours[FontColourChecked - 1]->setChecked(true);
    QAction* dims[] = {MenuItem7A, MenuItem7B, MenuItem7C};
    if (DimModeChecked >= 0 && DimModeChecked <= 2)
        dims[DimModeChecked]->setChecked(true);
    QAction* diags[] = {MenuItem9A, MenuItem9B, MenuItem9C};
    if (DiagnosticsMode >= 0 && DiagnosticsMode <= 2)
        diags[DiagnosticsMode]->setChecked(true);
}

// ---------------------------------------------------------------------------
// Menu commands

void TForm1::MenuItem1AClick(QAction* sender)
{
    // True when a menu action sent the command; a caller passing nullptr makes it false.
    ConnectCommand(sender != nullptr);
    SyncScreen();
}

void TForm1::MenuItem1BClick() { DisconnectCommand(); }

void TForm1::MenuItem2AClick()
{
    const QString path = PromptSaveFile(DialogFolder);
    // LogStart takes a plain byte string, so the name is put in the system's own 8-bit encoding.
    if (!path.isEmpty())
        LogStart(path.toLocal8Bit().toStdString());
}

void TForm1::MenuItem2BClick() { LogStop(); }

void TForm1::MenuItem3Click()
{
    Memo1->resize(80 * CellSize.width, 24 * CellSize.height);
    QFont f = ScreenFont;
    // The copy view drops bold, italic and underline and uses the upright face of the screen font.
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    Memo1->setFont(f);
    QPalette pal = Memo1->palette();
    pal.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    pal.setColor(QPalette::Text, Qt::black);
    Memo1->setPalette(pal);
    Memo1->setPlainText(CopyViewText());
    // While the view is open, the right-click menu does not open over it; CloseCopyView attaches
    // it again.
    PopupMenuAttached = false;
    CopyViewKeyPressed = false;
    // The memo is disabled while hidden, so it has to be enabled before it can take the focus.
    Memo1->setEnabled(true);
    Memo1->show();
    Memo1->raise();
    // Keys now go to the memo; the event filter watches them there for the Return or Escape that
    // closes the view.
    Memo1->setFocus();
}

void TForm1::CloseCopyView()
{
    Memo1->clear();
    Memo1->setEnabled(false);
    Memo1->hide();
    Memo1->resize(94, 90);
    PopupMenuAttached = true;
    // Gives the keyboard back to the terminal; without it typed keys would not reach the form's
    // handlers.
    setFocus();
}

void TForm1::MenuItem4A1and2Click(QAction* sender)
{
    // The menu hides the paste entry during a paste, but the Alt-P hotkey still comes here. A
    // second paste must not replace the running one.
    if (PastePos != 0)
        return;
    std::string text;
    if (sender == MenuItem4A2) {
        const QString path = PromptOpenFile(
            DialogFolder, QStringLiteral("Text Files (*.txt);;Basic Files (*.bas);;All Files (*)"));
        if (path.isEmpty())
            return;
        QFile f(path);
        // A file that cannot be opened ends the command without a message, and nothing is pasted.
        if (!f.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = f.readAll();
        // File text passes through FileTextToLines first; clipboard text goes to StartPaste as it
        // stands, in UTF-8.
        text = FileTextToLines(bytes.toStdString());
    } else {
        const QString clip = QGuiApplication::clipboard()->text();
        text = clip.toUtf8().toStdString();
    }
    StartPaste(text);
}

void TForm1::MenuItem4BClick() { CancelPaste(); }

void TForm1::MenuItem5Click()
{
    // The dialog runs its own event loop, in which the timers would go on firing. They are stopped
    // so that no tick draws or feeds data while fonts, layers and sizes are half changed.
    Timer1.stop();
    Timer2.stop();
    Timer3.stop();
    Timer4.stop();
    QCoreApplication::processEvents();

    const QFont previous = ScreenFont;
    QFont chosen = ScreenFont;
    bool applied = false;
    if (PromptFont(chosen)) {
        // The style is stripped before measuring, so the cell size belongs to the plain face that
        // is then used.
        chosen.setBold(false);
        chosen.setItalic(false);
        chosen.setUnderline(false);
        chosen.setStrikeOut(false);
        VTcursor->setFont(chosen);
        const TCellSize cell = MeasureCell(chosen);
        const int W = cell.width, H = cell.height;
        if (W < 8) {
            ShowMessage("\r      Selected font size is too small      \r");
        } else {
            // Keeps whatever surrounds the text and swaps the text's part: 644 wide around 640,
            // with new cells 10 wide, gives 644 - 640 + 800 = 804.
            const int newWidth = width() - TextLayer.Width() + 80 * W;
            const int newHeight = height() - TextLayer.Height() + 24 * H;
            // With no screen to ask, the limit is 1048576 pixels each way, which lets any ordinary
            // font through.
            QRect area(0, 0, 1 << 20, 1 << 20);
            if (QScreen* s = screen())
                area = s->availableGeometry();
            if (newWidth > area.width() || newHeight > area.height()) {
                ShowMessage("\r      Selected font size is too large      \r\r      need: " + std::to_string(newWidth) +
                            " x " + std::to_string(newHeight) + " pixels      \r      have: " +
                            std::to_string(area.width()) + " x " + std::to_string(area.height()) +
                            " pixels      \r");
            } else {
                // The fixed size would refuse the new one, so its limits go first; setFixedSize
                // below puts them back at the new size.
                setMinimumSize(0, 0);
                setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                QCoreApplication::processEvents();
                ScreenFont = chosen;
                TextLayer.Create(W, H, chosen);
                CreateGraphicsLayer(80 * W, 24 * H);
                // The width of the text has changed, so a marker on show moves to the new right
                // edge.
                if (Image3.Visible)
                    Image3.Left = 80 * W - Image3.Width;
                const int labelsHeight = Label1->height();
                Shape1->setGeometry(0, labelsHeight + 2, 80 * W + 4, 24 * H + 4);
                Panel1->setGeometry(2, labelsHeight + 4, 80 * W, 24 * H);
                Image1.Width = Image2.Width = 80 * W;
                Image1.Height = Image2.Height = 24 * H;
                VTcursor->resize(W, H);
                setFixedSize(newWidth, newHeight);
                TerminalReset();
                applied = true;
            }
        }
    }
    // The marker was given the new font before the size checks, so a refused or cancelled choice
    // has to put the old one back.
    if (!applied)
        VTcursor->setFont(previous);
    SyncScreen();
    Panel1->update();
    // Every path after the stop comes through here, refusals included. A return added above would
    // leave the terminal without ticks.
    Timer1.start();
    Timer2.start();
    Timer3.start();
    Timer4.start();
}

void TForm1::MenuItem6MultiClick(QAction* sender)
{
    QAction* colours[] = {MenuItem6A, MenuItem6B, MenuItem6C, MenuItem6D,
                          MenuItem6E, MenuItem6F, MenuItem6G, MenuItem6H};
    for (int i = 0; i < 8; ++i)
        if (colours[i] == sender) {
            // Colours count from 1, as UpdateMenuChecks expects: Red is 1 and the black/white swap
            // is 8.
            ChooseFontColour(i + 1);
            UpdateMenuChecks();
            SyncScreen();
        }
}

void TForm1::MenuItem7MultiClick(QAction* sender)
{
    QAction* dims[] = {MenuItem7A, MenuItem7B, MenuItem7C};
    for (int i = 0; i < 3; ++i)
        if (dims[i] == sender) {
            // Both are set together; UpdateMenuChecks reads DimModeChecked for the mark in the
            // menu.
            DimMode = DimModeChecked = i;
            UpdateMenuChecks();
        }
}

void TForm1::MenuItem8MultiClick(QAction* sender)
{
    if (sender == MenuItem8A)
        ClearGraphicsLayer();
    else if (sender == MenuItem8B)
        ClearCells(1, 1, 80, 24);
    else if (sender == MenuItem8C)
        RxRingClear();
    else if (sender == MenuItem8D)
        TerminalReset();
    // The branches above only change the layers or the buffer; this brings the result onto the
    // window at once.
    SyncScreen();
}

void TForm1::MenuItem9MultiClick(QAction* sender)
{
    QAction* diags[] = {MenuItem9A, MenuItem9B, MenuItem9C};
    for (int i = 0; i < 3; ++i)
        if (diags[i] == sender) {
            DiagnosticsMode = i;
            UpdateMenuChecks();
        }
}

void TForm1::MenuItem10Click() { close(); }

// ---------------------------------------------------------------------------
// Timers

void TForm1::Timer1Timer()
{
    // StatusStep decides whether the blinking marker shows, and SyncScreen applies it, so the sync
    // comes last; the other way round, the marker would lag one tick.
    StatusStep();
    DrainSerial();
    SyncScreen();
}

void TForm1::Timer2Timer()
{
    PumpTick();
    SyncScreen();
}

void TForm1::Timer3Timer()
{
    int interval = Timer3.interval();
    PasteTick(interval);
    // PasteTick can change the interval through its argument. Setting it on a running timer starts
    // the wait again, so that is done only for a real change.
    if (interval != Timer3.interval())
        Timer3.setInterval(interval);
}

void TForm1::Timer4Timer() { PresenceCheck(); }

void TForm1::SyncScreen()
{
    // Inside a hidden form every child reports itself invisible, so the comparison means something
    // only while the form is shown.
    if (VTcursor->isVisible() != CursorMarkerVisible && !isHidden())
        SetVisible(VTcursor, CursorMarkerVisible);
    QRect dirty = TextLayer.dirty;
    // Taken and cleared in one go: whatever is drawn later starts a new area for the next sync.
    TextLayer.dirty = QRect();
    if (GraphicsLayerVisible != graphicsShown) {
        // Showing or hiding the graphics layer can change any pixel, so the whole panel is
        // repainted.
        graphicsShown = GraphicsLayerVisible;
        dirty = Panel1->rect();
    } else if (GraphicsLayerVisible) {
        dirty |= GraphicsDirty;
    }
    // Dropped even while the layer is hidden: showing it again repaints the whole panel, so
    // nothing is lost.
    GraphicsDirty = QRect();
    Image2.Visible = GraphicsLayerVisible;
    if (!dirty.isEmpty())
        Panel1->update(dirty);
    const QColor frame(ColourToRgb(Palette[0]));
    // The frame follows palette entry 0, which can change while the terminal runs.
    if (Shape1->PenColour != frame) {
        Shape1->PenColour = frame;
        Shape1->update();
    }
}

// ---------------------------------------------------------------------------
// Status line

void TForm1::SetCaption(QLabel* label, const QString& text)
{
    // Setting a label repaints it, so equal text is skipped; StatusWrites counts only the real
    // changes.
    if (label->text() != text) {
        label->setText(text);
        ++StatusWrites;
    }
}

void TForm1::SetBackground(QWidget* w, QRgb colour)
{
    QPalette pal = w->palette();
    // Without the fill flag the palette colour would not be painted, so both must match before the
    // work can be skipped.
    if (pal.color(QPalette::Window).rgb() == QColor(colour).rgb() && w->autoFillBackground())
        return;
    pal.setColor(QPalette::Window, QColor(colour));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    ++StatusWrites;
}

void TForm1::SetVisible(QWidget* w, bool visible)
{
    // The widget's own hidden flag: every widget this is used on sits in a shown parent.
    if (w->isHidden() == visible) {
        w->setVisible(visible);
        ++StatusWrites;
    }
}

// Shift and Caps Lock change only through keys, and while this window has the keyboard
// their presses and releases come here: the X server is asked again after a key event or
// when the keyboard comes back, not at every tick (a round trip 66 times a second was
// most of what an idle terminal cost).
static bool ModifiersStale = true;

void TForm1::ReadShiftAndCaps(bool& shift, bool& caps)
{
    // None while another window has the keyboard: the marker's colour only matters to
    // the one typing here.
    static bool knownShift = false, knownCaps = false;
    // While this window has the keyboard and no key has come since the last answer, that answer
    // still holds.
    if (isActiveWindow() && !ModifiersStale) {
        shift = knownShift;
        caps = knownCaps;
        return;
    }
    // The X server is asked only if the window is active, as the second test is skipped otherwise.
    // An answer is kept until the next key event.
    if (isActiveWindow() && X11ShiftAndCaps(knownShift, knownCaps)) {
        ModifiersStale = false;
        shift = knownShift;
        caps = knownCaps;
        return;
    }
    // Reached when the window is inactive or the X server gave no answer. The state stays stale,
    // so it is asked again as soon as possible; until then Qt's Shift is used and Caps Lock counts
    // as off.
    ModifiersStale = true;
    shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    caps = false;
}

void TForm1::StatusStep()
{
    // 1. The marker is lime while typed letters come out as capitals.
    bool shift = false, caps = false;
    // Shift and Caps Lock cancel each other: either alone makes capitals and a lime marker, while
    // both or neither leave it red.
    ReadShiftAndCaps(shift, caps);
    // The "_" takes the same colour, so the marker is a solid block.
    const QRgb colour = (shift != caps) ? Lime : Red;
    const QPalette& markerPalette = VTcursor->palette();
    if (markerPalette.color(QPalette::Window).rgb() != colour ||
        markerPalette.color(QPalette::WindowText).rgb() != colour) {
        QPalette pal = markerPalette;
        pal.setColor(QPalette::Window, QColor(colour));
        pal.setColor(QPalette::WindowText, QColor(colour));
        VTcursor->setPalette(pal);
        ++StatusWrites;
    }

    // 2. Label8 follows the pointer over the text area.
    // The panel is exactly the text area; Qt tracks the pointer over it without asking X.
    SetVisible(Label8, Panel1->underMouse());

    // 3. Blink.
    const bool phase = (NowMs() % 1000) < 500;
    // The marker is decided only when the half-second phase turns, so a change of CursorEnabled
    // shows at the next turn.
    if (phase != LastBlinkPhase) {
        // A cursor that moved stays lit through one dark phase: if it moved at 1200 ms, the turn
        // at 1500 keeps it on and clears the flag, and without further moves it first goes dark at
        // 2500. A running paste hides it at the next turn.
        CursorMarkerVisible = (phase || CursorMoved) && CursorEnabled && PastePos == 0;
        CursorMoved = false;
        LastBlinkPhase = phase;
    }

    // 4. Caption and application title.
    if (int(LinkState) != LastLinkState) {
        if (LinkState == Offline) {
            setWindowTitle(QString::fromLatin1(OfflineCaption));
            ApplicationTitle = QStringLiteral("offline");
            LinkPort.clear();
            LinkBaud = 0;
        } else {
            setWindowTitle(FromStd(ConnectedCaption(LinkPort, LinkBaud)));
            ApplicationTitle = FromStd(ConnectedTitle(LinkPort, LinkBaud));
            SetBackground(Label5, Lime);
        }
        setWindowIconText(ApplicationTitle);
        ++StatusWrites;
        LastLinkState = int(LinkState);
    }

    // 5-8
    // Formatting every caption at every tick was most of what a resting terminal cost,
    // so each text is built only when what it shows has changed.
    auto changed = [](auto& last, const auto& now) {
        // Compares and stores in one step, so each source may be tested only once in a tick; a
        // second test would find nothing changed.
        if (last == now)
            return false;
        last = now;
        return true;
    };
    if (changed(CaptionSource.label1, std::tuple(LastCharOut, Cursor.Row, Cursor.Column, LastKey)))
        SetCaption(Label1, FromStd(Label1Text(LastCharOut, Cursor.Row, Cursor.Column, LastKey)));
    const bool online = LinkState != Offline;
    const int64_t sinceRx = ElapsedMs(LastRxTime), sinceTx = ElapsedMs(LastTxTime);
    // The elapsed time differs at nearly every tick; DurationUnit is compared in its place, so the
    // text is formatted only when that value changes.
    if (changed(CaptionSource.rx, DurationUnit(sinceRx)))
        SetCaption(Label2, FromStd(DurationText(sinceRx)));
    SetVisible(Label2, online);
    if (changed(CaptionSource.tx, DurationUnit(sinceTx)))
        SetCaption(Label3, FromStd(DurationText(sinceTx)));
    SetVisible(Label3, online);
    // Must come before the comparison below, which reads the RxUsage it refreshes.
    UpdateRxUsage();
    if (changed(CaptionSource.usage, RxUsage)) {
        SetCaption(Label4, FromStd(UsageText(RxUsage)));
        SetBackground(Label4, UsageColour(RxUsage));
    }

    // 9-12
    SetVisible(Label5, online);
    SetVisible(Label6, TerminalLog.active);
    if (changed(CaptionSource.paste, std::pair(PasteLen, PastePos))) {
        const QString remaining = FromStd(PasteCountText(PasteLen, PastePos));
        // The two numbers can change while the caption stays the same. The colour is chosen anew
        // only with new text: lime when LastVtTime is more than 500 ms past, aqua otherwise.
        if (Label7->text() != remaining) {
            SetCaption(Label7, remaining);
            SetBackground(Label7, ElapsedMs(LastVtTime) > 500 ? Lime : Aqua);
        }
    }
    SetVisible(Label7, PastePos != 0);
    if (changed(CaptionSource.mouse, std::pair(MouseCell.Column, MouseCell.Row)))
        SetCaption(Label8, FromStd(MouseCellText(MouseCell.Column, MouseCell.Row)));

    // 13. A pending wrap shows the marker on column 80.
    const QPoint at((std::clamp(Cursor.Column, 1, 80) - 1) * CellSize.width,
                    (std::clamp(Cursor.Row, 1, 24) - 1) * CellSize.height);
    // With cells 8 pixels wide, column 1 gives x = 0 and column 80 gives 632, the last cell of a
    // panel 640 wide.
    if (VTcursor->pos() != at) {
        VTcursor->move(at);
        ++StatusWrites;
    }

    // 14. The bell-volume overlay counts down.
    if (Panel2Tag != 0) {
        // Takes off one tick, or what is left if that is less, so the count never goes below zero:
        // 3000 at 15 ms a tick lasts 200 ticks, about 3 seconds.
        Panel2Tag -= std::min(Panel2Tag, Timer1.interval());
        if (Panel2Tag == 0) {
            Panel2->hide();
            Panel2->move(0, 0);
            ++StatusWrites;
        }
    }
}

// ---------------------------------------------------------------------------
// Keyboard

void TForm1::ShowVolumeOverlay()
{
    // Shows the volume as it is now, so the caller steps it first.
    QString text = FromStd(VolumeOverlayText(BellVolume));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Label9->setText(text);
    // The panel takes the size of the new text before it is centred by that size.
    Panel2->adjustSize();
    Panel2->move((Panel1->width() - Panel2->width()) / 2, (Panel1->height() - Panel2->height()) / 2);
    Panel2->show();
    Panel2->raise();
    // Starts the countdown afresh, so repeated presses keep the overlay up.
    Panel2Tag = 3000;
}

void TForm1::FormKeyPress(uint8_t c)
{
    // Nothing typed in the copy view goes to the terminal; the same test guards the key-down path.
    if (CopyViewOpen())
        return;
    KeyPressChar(c);
}

void TForm1::FormKeyDown(int& key, TShiftState shift)
{
    if (CopyViewOpen())
        return;
    // The key is passed on by reference and may come back as 0, by which keyPressEvent knows it
    // was consumed.
    const std::string text = KeyDownText(key, shift, LastKey);
    DeliverKeyText(text);
}

void TForm1::FormKeyUp(int key, TShiftState shift)
{
    if (CopyViewOpen()) {
        // Only a key pressed while the view is open closes it: the release of the Return
        // that chose "select/copy text" in the menu must not.
        if ((key == VK_RETURN || key == VK_ESCAPE) && CopyViewKeyPressed)
            CloseCopyView();
        return;
    }
    // Worked out before any hotkey runs and delivered after it. The hotkeys need Alt alone or
    // Control alone; with other modifiers only this text is handled.
    const std::string text = FunctionKeyText(key, shift);
    const bool alt = shift & ssAlt, ctrl = shift & ssCtrl, shifted = shift & ssShift;
    if (alt && !ctrl && !shifted) {
        switch (key) {
        case VK_1: SerialModemLines(true, 2); break;
        case VK_2: SerialModemLines(false, 2); break;
        case VK_3: SerialModemLines(true, 4); break;
        case VK_4: SerialModemLines(false, 4); break;
        case VK_A: RxRingClear(); break;
        case VK_B: SerialBreak(); break;
        case VK_C: ClearGraphicsLayer(); break;
        case VK_D: ClearCells(1, 1, 80, 24); break;
        case VK_L: LogToggle(); break;
        case VK_M:
            if (PopupMenuAttached)
                PopupMenu1->popup(QCursor::pos());
            break;
        case VK_P: MenuItem4A1and2Click(MenuItem4A1); break;
        case VK_R: TerminalReset(); break;
        case VK_U: CursorEnabled = !CursorEnabled; break;
        case VK_Z: MenuItem4BClick(); break;
        case VK_OEM_COMMA:
            // The volume is stepped before the overlay is built, because the overlay reads the new
            // value.
            StepBellVolume(-5);
            ShowVolumeOverlay();
            break;
        case VK_OEM_PERIOD:
            StepBellVolume(+5);
            ShowVolumeOverlay();
            break;
        default: break;
        }
    } else if (ctrl && !alt && !shifted) {
        switch (key) {
        case VK_SPACE: ToggleConnection(); break;
        case VK_1:
            Panel1->DoubleBuffered = false;
            ShowMessage("\r      Double Buffering is OFF      \r");
            break;
        case VK_2:
            Panel1->DoubleBuffered = true;
            ShowMessage("\r      Double Buffering is ON      \r");
            break;
        case VK_8:
            ShowMessage(StatisticsText(ScreenFont.family().toStdString(), CellSize.width, CellSize.height,
                                       LinkState == Connected, NowMs(), ConnectTime, LastRxTime, LastTxTime,
                                       PasteTook));
            break;
        default: break;
        }
    }
    DeliverKeyText(text);
    SyncScreen();
}

bool TForm1::event(QEvent* e)
{
    // Tab belongs to the device, not to focus navigation.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Shift-Tab arrives from Qt as a key of its own, Backtab, so both are caught.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::event(e);
}

// Chords that are hotkeys on release deliver no character of their own.
static bool HotkeyChord(int vk, TShiftState s)
{
    // Any chord with Alt counts, whether or not FormKeyUp has a command for it.
    if (s & ssAlt)
        return true;
    // Only these four with Control are held back; other Control chords still deliver their control
    // character.
    if ((s & ssCtrl) && (vk == VK_SPACE || vk == VK_1 || vk == VK_2 || vk == VK_8))
        return true;
    return false;
}

void TForm1::NoteCopyViewKey(int qtKey)
{
    // Arms the closing of the view, which FormKeyUp completes on release. Both the form's key
    // presses and the memo's come through here.
    const int vk = QtKeyToVk(qtKey);
    if (CopyViewOpen() && (vk == VK_RETURN || vk == VK_ESCAPE))
        CopyViewKeyPressed = true;
}

void TForm1::keyPressEvent(QKeyEvent* e)
{
    ModifiersStale = true;
    NoteCopyViewKey(e->key());
    // FormKeyDown may change vk, so the original code is kept for the tests below.
    const int original = QtKeyToVk(e->key());
    int vk = original;
    const TShiftState shift = ShiftStateFromQt(e->modifiers());
    FormKeyDown(vk, shift);
    // Keys the key-down table sends itself (Tab, Delete) or consumed deliver no character.
    // Keys without a virtual code (shifted symbols, letters of other layouts) still do.
    const bool consumed = original != 0 && vk == 0;
    if (!consumed && original != VK_TAB && original != VK_DELETE && !HotkeyChord(original, shift)) {
        const QString text = e->text();
        // The terminal takes one byte per character: é (U+00E9) goes out as 0xE9, while € (U+20AC)
        // does not fit and is skipped.
        for (QChar ch : text)
            if (ch.unicode() < 256)
                FormKeyPress(uint8_t(ch.unicode()));
    }
    e->accept();
    SyncScreen();
}

void TForm1::keyReleaseEvent(QKeyEvent* e)
{
    ModifiersStale = true;
    // A held key repeats as pairs of release and press. Hotkeys act on release, so without this
    // test holding Alt-U would keep switching the cursor on and off.
    if (e->isAutoRepeat())
        return;
    FormKeyUp(QtKeyToVk(e->key()), ShiftStateFromQt(e->modifiers()));
    e->accept();
}

bool TForm1::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Memo1) {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)
            ModifiersStale = true;
        if (e->type() == QEvent::KeyPress)
            NoteCopyViewKey(static_cast<QKeyEvent*>(e)->key());
        if (e->type() == QEvent::KeyRelease) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (!k->isAutoRepeat())
                FormKeyUp(QtKeyToVk(k->key()), ShiftStateFromQt(k->modifiers()));
        }
        // The memo still gets the key, so selecting and Control-C go on working there.
        return false;
    }
    if (watched == VTcursor) {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        // Qt sends the second press of a double click as its own event type; it counts as a press
        // here, as it does on the panel.
        case QEvent::MouseButtonDblClick: {
            auto* m = static_cast<QMouseEvent*>(e);
            const TShiftState s = ShiftStateFromQt(m->modifiers());
            MousePressed(SenderCursorMarker, "VTcursor", 0, 0, m->button() == Qt::LeftButton, s & ssShift,
                         s & ssAlt, s & ssCtrl);
            // The event stops here; otherwise it could pass from the label to the panel and be
            // reported twice.
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(e);
            const TShiftState s = ShiftStateFromQt(m->modifiers());
            MouseReleased(SenderCursorMarker, "VTcursor", 0, 0, m->button() == Qt::LeftButton, s & ssShift,
                          s & ssAlt, s & ssCtrl);
            return true;
        }
        case QEvent::MouseMove:
            MouseMoved(SenderCursorMarker, "VTcursor", 0, 0);
            return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TForm1::wheelEvent(QWheelEvent* e)
{
    // While the copy view is open, wheel turns do not reach the terminal's mouse handling.
    if (CopyViewOpen()) {
        e->ignore();
        return;
    }
    // Only the vertical turn is used; Qt counts it in eighths of a degree, so a common wheel gives
    // 120 a notch, positive when turned away from the user.
    MouseWheeled(e->angleDelta().y(), e->modifiers() & Qt::ShiftModifier);
    e->accept();
}

void TForm1::contextMenuEvent(QContextMenuEvent* e)
{
    // Detached while the copy view is open, so a right click opens no terminal menu then.
    if (!PopupMenuAttached)
        return;
    PopupMenu1->popup(e->globalPos());
}
