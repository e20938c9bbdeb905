#pragma once

#include "platform/x11/xvfb_session.h"

#include <QGuiApplication>
#include <QTest>
#include <QTimer>

#include <cstdio>

// The main of a Qt Test program that shows real windows: a private X server first, then the
// application on it (it connects as it is made), then openbox. The test class takes the session.
#define RYN_XVFB_GUI_TEST_MAIN(TestClass)                                                          \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        ryn::XvfbSession xvfb;                                                                     \
        if (!xvfb.start()) {                                                                       \
            std::fprintf(stderr, "no private X server could be started\n");                      \
            return 1;                                                                              \
        }                                                                                          \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                         \
        QGuiApplication application(argc, argv);                                                   \
        if (!xvfb.startWindowManager()) {                                                          \
            std::fprintf(stderr, "no window manager could be started\n");                        \
            return 1;                                                                              \
        }                                                                                          \
        TestClass test(xvfb);                                                                      \
        /* In the event loop, so that what goes when it ends goes before the application. */       \
        int failures = 1;                                                                          \
        QTimer::singleShot(0, &application, [&] {                                                  \
            failures = QTest::qExec(&test, argc, argv);                                            \
            QCoreApplication::exit();                                                              \
        });                                                                                        \
        QCoreApplication::exec();                                                                  \
        return failures;                                                                           \
    }
