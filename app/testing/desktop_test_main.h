#pragma once

#include "base/testing/temporary_home.h"
#include "platform/x11/xvfb_session.h"
#include "viewer/window/testing/window_test_main.h"

#include <QApplication>
#include <QTest>

#include <cstdio>

// The main of a test program of the desktop shell: the XDG folders in a temporary home, a private
// Xvfb the application connects to through the xcb platform (openbox on it when asked), and
// Qt Quick drawing with OpenGL, as on a user's desktop (Mesa's, in software, on this server).
#define RYN_DESKTOP_TEST_MAIN(TestClass, withWindowManager)                                                \
    int main(int argc, char** argv)                                                                       \
    {                                                                                                     \
        ryn::test::TemporaryHome home;                                                                    \
        ryn::XvfbSession xvfb;                                                                            \
        if (!home.start() || !xvfb.start(QSize(1280, 800))                                                \
            || ((withWindowManager) && !xvfb.startWindowManager())) {                                     \
            std::fprintf(stderr, "no private X server\n");                                                \
            return 1;                                                                                     \
        }                                                                                                 \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                                \
        QApplication application(argc, argv);                                                             \
        TestClass test(xvfb);                                                                             \
        const int failed = QTest::qExec(&test, argc, argv);                                               \
        ryn::test::keepGlDriversLoaded();                                                                 \
        return failed;                                                                                    \
    }
