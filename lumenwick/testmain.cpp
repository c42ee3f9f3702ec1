// Test entry for every layer: an application object of the kind the layer may have (none
// of the GUI for the emulation core and the session, Qt's offscreen platform above), and
// a scratch configuration home.
#if LUMENWICK_TEST_APP == 2
#include <QApplication>
using TestApplication = QApplication;
#elif LUMENWICK_TEST_APP == 1
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // No test may write into the user's home: windows save their settings into a
    // scratch directory that lives as long as the process.
    QTemporaryDir configHome;
    if (!configHome.isValid()) {
        std::fprintf(stderr, "no scratch directory for XDG_CONFIG_HOME\n");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
    TestApplication app(argc, argv);
    TestApplication::setApplicationName("Lumenwick");
    return RUN_ALL_TESTS();
}
