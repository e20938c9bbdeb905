#include "app/testing/panel_stage.h"
#include "panel/legal_window.h"
#include "panel/testing/xvfb_gui_main.h"

#include <QQuickItem>
#include <QQuickWindow>

using namespace ryn;

// One picture of every page and state of the panel, in Vietnamese and in English, written to the
// build folder (screenshots/panel) to be looked at; each is checked coarsely here: 400 wide, not
// blank, no text that neither wraps nor elides sticking out of its parent, the pill's colour.
class PanelScreenshotsTest : public QObject {
    Q_OBJECT

public:
    explicit PanelScreenshotsTest(XvfbSession&) {}

private slots:
    void initTestCase() { QVERIFY(stage_.show()); }

    void pages_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<QString>("relay");
        // The pill's hue when the page shows it, else -1.
        QTest::addColumn<int>("pillHue");
        for (const QString& language : {QStringLiteral("vi"), QStringLiteral("en")}) {
            const auto row = [&](const char* name) { return &QTest::newRow(qPrintable(name + (u'-' + language))); };
            *row("picker") << int(PanelCoordinator::Unset) << false << "off" << -1;
            *row("host-off") << int(PanelCoordinator::Client) << false << "off" << -1;
            *row("host-connecting") << int(PanelCoordinator::Client) << false << "connecting" << -1;
            *row("host-online") << int(PanelCoordinator::Client) << false << "online" << 135;
            *row("host-failed") << int(PanelCoordinator::Client) << false << "failed" << 3;
            *row("remote-online") << int(PanelCoordinator::Remote) << false << "online" << 135;
            *row("settings") << int(PanelCoordinator::Client) << true << "online" << -1;
        }
    }

    void pages()
    {
        QFETCH(int, mode);
        QFETCH(bool, settings);
        QFETCH(QString, relay);
        QFETCH(int, pillHue);
        stage_.fixture().setLanguage(language());
        stage_.coordinator().presetMode(PanelCoordinator::Mode(mode));
        stage_.coordinator().setRelayStatus(relay, QStringLiteral("connection refused"));
        stage_.root().setProperty("showSettings", settings);

        const QImage shot = stage_.grab();
        test::PanelStage::save(shot, QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(shot.width(), 400);
        QCOMPARE(shot.height(), int(stage_.root().height()));
        QVERIFY(!test::PanelStage::isBlank(shot));
        const QStringList overflowing = test::PanelStage::overflowingTexts(stage_.root());
        QVERIFY2(overflowing.isEmpty(), qPrintable(overflowing.join(u", ")));
        if (pillHue >= 0) {
            const QColor dot = test::PanelStage::colourAt(shot, *stage_.item(QStringLiteral("pillDot")));
            QVERIFY2(dot.hsvSaturationF() > 0.4 && hueDistance(dot.hsvHue(), pillHue) < 20,
                     qPrintable(dot.name()));
        }
    }

    void legalWindow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("legal-vi") << "vi";
        QTest::newRow("legal-en") << "en";
    }

    void legalWindow()
    {
        QFETCH(QString, language);
        stage_.fixture().setLanguage(language);
        openLegalWindow();
        QQuickWindow* window = ryn::legalWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window, 10000));
        QTest::qWait(300);
        const QImage shot = window->grabWindow();
        test::PanelStage::save(shot, QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(shot.width(), 520);
        QVERIFY(!test::PanelStage::isBlank(shot));
        const QStringList overflowing = test::PanelStage::overflowingTexts(*window->contentItem());
        QVERIFY2(overflowing.isEmpty(), qPrintable(overflowing.join(u", ")));
    }

private:
    static QString language() { return QString::fromLatin1(QTest::currentDataTag()).section(u'-', -1); }

    static int hueDistance(int a, int b)
    {
        const int d = std::abs(a - b) % 360;
        return std::min(d, 360 - d);
    }

    test::PanelStage stage_;
};

RYN_XVFB_GUI_TEST_MAIN(PanelScreenshotsTest)
#include "panel_screenshots_test.moc"
