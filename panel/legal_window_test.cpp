#include "panel/legal_window.h"
#include "panel/testing/fake_legal_texts.h"
#include "panel/testing/panel_fixture.h"
#include "panel/testing/xvfb_gui_main.h"
#include "platform/process/tied_process.h"
#include "platform/x11/ewmh.h"
#include "platform/x11/window_control.h"
#include "platform/x11/x_property.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>

using namespace ryn;
using namespace std::chrono_literals;

// The legal window on a real X display with a window manager: made once, hidden on close and
// brought back as it was, its copy button on the real clipboard.
class LegalWindowTest : public QObject {
    Q_OBJECT

public:
    explicit LegalWindowTest(XvfbSession& xvfb) : xvfb_(xvfb) {}

private slots:
    void initTestCase()
    {
        fixture_.use(nullptr, &legal_);
        fixture_.setLanguage(QStringLiteral("vi"));
        QVERIFY(!legalWindow());
    }

    // The title and the content follow the language in use, also while the window is open: the
    // window manager is told the new title.
    void titleFollowsTheLanguage()
    {
        QQuickWindow* window = open();
        QCOMPARE(window->title(), QStringLiteral("Giấy phép và nhãn hiệu"));
        QCOMPARE(window->size(), QSize(520, 560));
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(copyLabel(), QStringLiteral("Chép toàn văn"));

        fixture_.setLanguage(QStringLiteral("en"));
        QCOMPARE(copyLabel(), QStringLiteral("Copy full text"));
        QCOMPARE(window->title(), QStringLiteral("Licences and trademarks"));
        const XWindow id = window->winId();
        QVERIFY(QTest::qWaitFor([&] {
            return XProperty::text(xvfb_.display(), id, "_NET_WM_NAME") == QStringLiteral("Licences and trademarks");
        }, 5000));
        fixture_.setLanguage(QStringLiteral("vi"));
        QCOMPARE(window->title(), QStringLiteral("Giấy phép và nhãn hiệu"));
    }

    // Closing only hides the window: the next opening shows the same X window where the user
    // left it.
    void reopenedAfterCloseWhereItWas()
    {
        QQuickWindow* window = open();
        const XWindow id = window->winId();
        Ewmh ewmh(xvfb_.display());
        WindowControl control(ewmh);
        const XWindow frame = ewmh.topLevelOf(id);
        QCOMPARE(control.setPosition(frame, QPoint(140, 90)), 0);
        QVERIFY(QTest::qWaitFor([&] { return control.frame(frame) && control.frame(frame)->topLeft() == QPoint(140, 90); },
                                5000));
        QVERIFY(QTest::qWaitFor([&] { return window->framePosition() == QPoint(140, 90); }, 5000));

        QCOMPARE(control.close(id), 0);
        QVERIFY(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !ewmh.isViewable(id); }, 5000));

        QCOMPARE(open(), window);
        QCOMPARE(window->winId(), id);
        QVERIFY(QTest::qWaitFor([&] {
            const auto now = control.frame(ewmh.topLevelOf(id));
            return now && now->topLeft() == QPoint(140, 90);
        }, 5000));
    }

    // The copy button puts the whole legal text on the clipboard, where another application reads
    // it.
    void copyReachesOtherApplications()
    {
        open();
        const qsizetype before = legal_.calls.names().count(QStringLiteral("plainText"));
        clickCopy();
        QCOMPARE(legal_.calls.names().count(QStringLiteral("plainText")), before + 1);
        QCOMPARE(copyLabel(), QStringLiteral("Đã chép"));

        TiedProcess paste;
        paste.start(QStringLiteral("xclip"), {"-display", QString::fromLatin1(xvfb_.displayName()), "-selection",
                                              "clipboard", "-t", "UTF8_STRING", "-o"});
        // The clipboard is served from this thread's event loop while xclip waits.
        QVERIFY(QTest::qWaitFor([&] { return paste.state() == QProcess::NotRunning; }, 10000));
        QCOMPARE(QString::fromUtf8(paste.readAllStandardOutput()), legal_.plainText());
        QVERIFY(legal_.plainText().startsWith(QStringLiteral("© 2026")));
    }

    // Every press schedules its own reset: after two presses a second apart, the label returns
    // 1.6 s after the first one.
    void labelReturnsAfterTheFirstPress()
    {
        open();
        QVERIFY(QTest::qWaitFor([&] { return copyLabel() == QStringLiteral("Chép toàn văn"); }, 5000));
        QElapsedTimer sinceFirst;
        clickCopy();
        sinceFirst.start();
        QTest::qWait(1000);
        clickCopy();
        QCOMPARE(copyLabel(), QStringLiteral("Đã chép"));
        QVERIFY(QTest::qWaitFor([&] { return copyLabel() == QStringLiteral("Chép toàn văn"); }, 5000));
        const qint64 returnedAfter = sinceFirst.elapsed();
        QVERIFY2(returnedAfter >= 1550 && returnedAfter < 2550, qPrintable(QString::number(returnedAfter)));
    }

private:
    QQuickWindow* open()
    {
        openLegalWindow();
        QQuickWindow* window = legalWindow();
        return window && QTest::qWaitForWindowExposed(window, 10000) ? window : nullptr;
    }

    QQuickItem* copyButton() const { return legalWindow()->findChild<QQuickItem*>(QStringLiteral("legalCopy")); }
    QString copyLabel() const { return copyButton()->property("text").toString(); }

    void clickCopy()
    {
        QQuickItem* button = copyButton();
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(legalWindow(), Qt::LeftButton, {}, centre.toPoint());
    }

    XvfbSession& xvfb_;
    test::PanelFixture fixture_;
    test::FakeLegalTexts legal_;
};

RYN_XVFB_GUI_TEST_MAIN(LegalWindowTest)
#include "legal_window_test.moc"
