// Test entry for every layer: Qt's offscreen platform, and a scratch configuration home.
#include <QApplication>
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
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumenwick");
    return RUN_ALL_TESTS();
}
