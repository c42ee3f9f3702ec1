#pragma once
// Fixtures the shell's tests share: a scratch configuration home, the message boxes
// recorded instead of shown, a pseudo-terminal standing in for a session's device, bytes
// fed and rows read as the session's emulation has them, the user's keys and mouse as the
// toolkit delivers them, and the picture the screen view ought to show.
#include "render/textrenderer.h"
#include "serial/testpty.h"
#include "session/terminalsession.h"
#include "shell/cursormarker.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "shell/screenview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Bytes through the emulation, as the pump hands them over.
inline void feed(TerminalSession& session, std::string_view bytes) { session.emulation().receive(bytes); }
inline void feed(MainWindow& window, std::string_view bytes) { feed(window.session(), bytes); }

// A screen row (1-based) without its trailing blanks.
inline std::string rowText(const TerminalSession& session, int row)
{
    std::string s = session.emulation().screen().rowText(row);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}
inline std::string rowText(MainWindow& window, int row) { return rowText(window.session(), row); }

// Runs the event loop until done() holds or the time is up (a loaded machine is slow, a
// test that fails fails either way); whether it holds.
inline bool runUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A pseudo-terminal playing a session's device: the session opens the slave by its path,
// as it would a serial port, and the test reads and writes the master.
struct DevicePty : PtyLink {
    bool connect(TerminalSession& session)
    {
        if (master >= 0)
            close(master);
        int slave = -1;
        if (!openTestPty(master, slave, slavePath))
            return false;
        const bool opened = session.connectTo(slavePath + ":115200");
        close(slave);
        return opened;
    }
};

// A folder variable of the environment (HOME, XDG_CONFIG_HOME) pointed at a fresh, empty
// folder of the test's own for as long as it lives; the previous value comes back after.
struct ScratchFolderVariable {
    QTemporaryDir dir;
    std::string name;
    std::optional<std::string> saved;
    explicit ScratchFolderVariable(std::string variable) : name(std::move(variable))
    {
        if (const char* old = getenv(name.c_str()))
            saved = old;
        setenv(name.c_str(), dir.path().toLocal8Bit().constData(), 1);
    }
    ~ScratchFolderVariable()
    {
        if (saved)
            setenv(name.c_str(), saved->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    QString path() const { return dir.path(); }
    ScratchFolderVariable(const ScratchFolderVariable&) = delete;
    ScratchFolderVariable& operator=(const ScratchFolderVariable&) = delete;
};

// A window saves its settings when it goes. The test main already points XDG_CONFIG_HOME
// at a scratch directory for the whole process; this gives a suite or a test a fresh,
// empty one of its own.
struct ScratchConfig : ScratchFolderVariable {
    ScratchConfig() : ScratchFolderVariable("XDG_CONFIG_HOME") {}
    QString file() const { return dir.path() + "/Lumenwick.cfg"; }
};

// Every message box recorded instead of shown, for as long as it lives; other answers
// (prompts, file and font dialogs) may be added to `answers` before install().
struct MessageRecorder {
    std::vector<std::string> texts;
    DialogAnswers answers;
    MessageRecorder() { install(); }
    ~MessageRecorder() { clearDialogAnswers(); }
    void install()
    {
        answers.message = [this](const std::string& text) { texts.push_back(text); };
        setDialogAnswers(answers);
    }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;
};

// A window for tests: no bell thread (tests count bells themselves), and paused, so that
// nothing is read, pumped or painted by a timer: frames come when a test calls showFrame().
inline std::unique_ptr<MainWindow> makeTestWindow()
{
    auto window = std::make_unique<MainWindow>(MainWindow::Options{false});
    window->pause();
    // The first-run hint lies over the screen until the first key or connect; tests of
    // the screen's picture look at the screen alone (the hint has a test of its own).
    window->startHint()->hide();
    return window;
}

// ---------------------------------------------------------------------------
// The user's keys, mouse and wheel, as the toolkit hands them over.

inline void pressKey(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                     const QString& text = QString(), bool repeat = false)
{
    QKeyEvent e(QEvent::KeyPress, key, mods, text, repeat);
    QApplication::sendEvent(target, &e);
}
inline void releaseKey(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                       const QString& text = QString(), bool repeat = false)
{
    QKeyEvent e(QEvent::KeyRelease, key, mods, text, repeat);
    QApplication::sendEvent(target, &e);
}
inline void typeKey(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                    const QString& text = QString())
{
    pressKey(target, key, mods, text);
    releaseKey(target, key, mods, text);
}

// As from the window system: an event the target leaves unhandled goes on to its parent
// (sendEvent would clear that mark).
inline void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, at, target->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
    QSpontaneKeyEvent::setSpontaneous(&e);
    qApp->notify(target, &e);
}

// A vertical turn, as the platform hands it over; with Alt held, Qt's X11 backend turns it
// into a horizontal one.
inline void turnWheel(QWidget* target, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QPointF at(5, 5);
    const QPoint angle = (mods & Qt::AltModifier) ? QPoint(delta, 0) : QPoint(0, delta);
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&e);
    qApp->notify(target, &e);
}

// ---------------------------------------------------------------------------
// Pictures

// What a widget itself paints, without the widgets that lie over it (the screen view's
// children: the copy view, the volume overlay, the start hint).
inline QImage grab(QWidget* w)
{
    QImage picture(w->size(), QImage::Format_RGB32);
    picture.fill(Qt::magenta); // a colour no test paints: what is left unpainted shows
    w->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return picture;
}

// The pixels of src that are not black, over dest with src's corner at `at`: black is
// see-through on the graphics layer and on the focus marker.
inline void overlayNonBlack(QImage& dest, const QImage& src, QPoint at)
{
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            const QRgb p = src.pixel(x, y);
            if ((p & 0xFFFFFF) && dest.rect().contains(at.x() + x, at.y() + y))
                dest.setPixel(at.x() + x, at.y() + y, p);
        }
}

// What the screen view should show once the window has shown its frame: the renderer's
// picture, the graphics layer over it, the keyboard-focus marker over both, and the cursor
// marker, a solid block over everything.
inline QImage expectedScreen(MainWindow& window)
{
    QImage picture = window.renderer().image();
    const GraphicsLayer& graphics = window.session().emulation().graphics();
    if (graphics.isVisible() && !graphics.isNull())
        overlayNonBlack(picture, graphics.image(), QPoint(0, 0));
    const ScreenView* view = window.screenView();
    if (view->focusMarkerShown())
        overlayNonBlack(picture, view->focusMarkerPicture(), view->focusMarkerRect().topLeft());
    const CursorMarker& cursor = window.cursorMarker();
    if (cursor.isShown()) {
        QPainter p(&picture);
        p.fillRect(view->cellRect(cursor.cell()), QColor::fromRgb(cursor.colour()));
    }
    return picture;
}

// ---------------------------------------------------------------------------

// Standard output into a scratch file for as long as it lives: the diagnostics write there.
class StdoutCapture {
public:
    StdoutCapture()
    {
        fflush(stdout);
        m_file = tmpfile();
        m_saved = dup(STDOUT_FILENO);
        if (m_file && m_saved >= 0)
            dup2(fileno(m_file), STDOUT_FILENO);
    }
    ~StdoutCapture()
    {
        fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
        }
        if (m_file)
            fclose(m_file);
    }
    bool ok() const { return m_file && m_saved >= 0; }
    // Everything written so far.
    std::string text()
    {
        fflush(stdout);
        struct stat st {};
        fstat(fileno(m_file), &st);
        std::string s(size_t(st.st_size), '\0');
        const ssize_t n = pread(fileno(m_file), s.data(), s.size(), 0);
        s.resize(n > 0 ? size_t(n) : 0);
        return s;
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

private:
    FILE* m_file = nullptr;
    int m_saved = -1;
};

// Readable failures: a text as its characters, a picture by its size.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QImage& image, std::ostream* os)
{
    *os << "QImage " << image.width() << "x" << image.height();
}

// Two pictures alike, or where they first differ.
inline ::testing::AssertionResult samePicture(const QImage& got, const QImage& want)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "size " << got.width() << "x" << got.height() << " instead of "
                                             << want.width() << "x" << want.height();
    int differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if ((got.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF)) {
                if (differing++ == 0)
                    first = QPoint(x, y);
            }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, the first at " << first.x() << ","
                                         << first.y() << ": " << std::hex << got.pixel(first) << " instead of "
                                         << want.pixel(first) << std::dec;
}
