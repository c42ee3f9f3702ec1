// portwatch: lists the serial ports and follows adapters plugged in and out.
#include "portlistwindow.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>
#include <cstring>

namespace {
bool platformChosen(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}
}  // namespace

int main(int argc, char** argv)
{
    // An X11 program: without a choice of the user's, do not let Qt pick Wayland.
    if (!platformChosen(argc, argv))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName("portwatch");
    // The icon theme's, as installed; the built-in copy where the theme has none.
    QIcon builtIn;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icons/%1.png").arg(size));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("portwatch"), builtIn));
    PortListWindow window;
    window.show();
    return QApplication::exec();
}
