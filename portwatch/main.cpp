// portwatch: lists the serial ports and follows adapters plugged in and out.
#include "form1.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>

namespace {
bool PlatformChosen(int argc, char** argv)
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
    if (!PlatformChosen(argc, argv))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName("portwatch");
    TForm1 form;
    Form1 = &form;
    form.show();
    const int status = QApplication::exec();
    Form1 = nullptr;
    return status;
}
