#include "shell/mainwindow.h"

#include <QApplication>
#include <QIcon>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    // The terminal is an X11 program: centring and stay-on-top need it, so under
    // Wayland it runs through XWayland unless the user chose a platform.
    bool platformChosen = getenv("QT_QPA_PLATFORM") != nullptr;
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "-platform") == 0)
            platformChosen = true;
    if (!platformChosen)
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt's own event loop instead of GLib's: GLib's bookkeeping on each wake-up was a
    // third of what the terminal cost at rest.
    setenv("QT_NO_GLIB", "1", 0);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumenwick");
    // The icon theme's, as installed; the built-in copy where the theme has none.
    QIcon builtIn;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icons/%1.png").arg(size));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("lumenwick"), builtIn));
    auto* window = new MainWindow();
    window->show(); // minimised: start-up asked for that
    const int rc = app.exec();
    delete window;
    return rc;
}
