#pragma once

#include "base/testing/temporary_home.h"
#include "platform/x11/xvfb_session.h"

#include <QGuiApplication>
#include <QTest>

#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <link.h>

namespace ryn::test {

// Mesa unloads its GL driver when the application's X connection closes, after which the leak
// checker can no longer tell whose blocks the driver left behind: the driver stays loaded instead.
inline void keepGlDriversLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace ryn::test

// The main of a test program whose windows need a real X server: a private Xvfb with openbox,
// made before the application connects to it through the xcb platform, and the XDG folders in a
// temporary home, set before anything is stored or logged.
#define RYN_WINDOW_TEST_MAIN(TestClass)                                                                       \
    int main(int argc, char** argv)                                                                           \
    {                                                                                                         \
        ryn::test::TemporaryHome home;                                                                        \
        ryn::XvfbSession xvfb;                                                                                \
        if (!home.start() || !xvfb.start(QSize(1600, 1000)) || !xvfb.startWindowManager()) {                  \
            std::fprintf(stderr, "no private X server with a window manager\n");                              \
            return 1;                                                                                         \
        }                                                                                                     \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                                    \
        QGuiApplication app(argc, argv);                                                                      \
        TestClass test(xvfb);                                                                                 \
        const int failed = QTest::qExec(&test, argc, argv);                                                   \
        ryn::test::keepGlDriversLoaded();                                                                     \
        return failed;                                                                                        \
    }
