// The least a terminal can do at rest on this schedule, as a yardstick for the idle test:
// Qt's own event loop on X11, four precise timers of 15, 45, 300 and 500 ms started
// together, a non-blocking read of a quiet pseudo-terminal and a look for its path at
// every tick and presence check, a second thread that wakes every 100 ms, and two
// status labels showing tenths of a second, repainted when their text changes. Nothing
// else: no screen, no menu, no state. Runs until killed.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    setenv("QT_NO_GLIB", "1", 0);
    QApplication app(argc, argv);

    int master = -1, slave = -1;
    char path[256] = "";
    if (openpty(&master, &slave, path, nullptr, nullptr) != 0) {
        perror("openpty");
        return 1;
    }
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &tio);
    fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);

    QWidget window;
    window.setWindowTitle(QStringLiteral("idle reference"));
    window.resize(800, 560);
    QFont font(QStringLiteral("Courier 10 Pitch"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(11);
    QLabel* labels[2];
    for (int i = 0; i < 2; ++i) {
        labels[i] = new QLabel(QStringLiteral("00.0s"), &window);
        labels[i]->setFont(font);
        labels[i]->setGeometry(196 + 49 * i, 0, 35, 14);
        labels[i]->setAutoFillBackground(true);
    }
    window.show();

    const auto start = std::chrono::steady_clock::now();
    QTimer timers[4];
    const int intervals[4] = {15, 45, 300, 500};
    for (int i = 0; i < 4; ++i) {
        timers[i].setTimerType(Qt::PreciseTimer);
        timers[i].setInterval(intervals[i]);
    }
    long shownTenths = -1;
    QObject::connect(&timers[0], &QTimer::timeout, [&] {
        char buf[250];
        if (read(slave, buf, sizeof buf) > 0)
            return;
        const long ms =
            long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        if (ms / 100 != shownTenths && ms < 60000) {
            shownTenths = ms / 100;
            char text[16];
            snprintf(text, sizeof text, "%02ld.%lds", ms / 1000, ms / 100 % 10);
            for (QLabel* l : labels)
                l->setText(QString::fromLatin1(text));
        }
    });
    QObject::connect(&timers[3], &QTimer::timeout, [&] { (void)access(path, F_OK); });
    for (QTimer& t : timers)
        t.start();
    std::thread([] {
        for (;;)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }).detach();
    return app.exec();
}
