#include "app/testing/panel_stage.h"
#include "base/testing/screenshot_languages.h"
#include "panel/testing/xvfb_gui_main.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

using namespace ryn;

// Pictures of the settings page in Vietnamese and in English, with its cards collapsed and
// expanded, and scrolled to its end, written to the build folder (screenshots/panel) to be
// looked at; each is checked coarsely: 400 wide, not blank, no text sticking out of its parent.
// The fade is checked where it shows: a row's colour at the bottom edge is the background's.
class SettingsScreenshotsTest : public QObject {
    Q_OBJECT

public:
    explicit SettingsScreenshotsTest(XvfbSession&) {}

private slots:
    void initTestCase()
    {
        stage_.settings().setDisplays({QVariantMap{{"id", 1}, {"width", 1920}, {"height", 1080}},
                                       QVariantMap{{"id", 2}, {"width", 2560}, {"height", 1440}}},
                                      1);
        stage_.settings().host()->setInterface(QStringLiteral("192.168.1.20"), QStringLiteral("3c:52:82:10:aa:07"));
        stage_.settings().permissions()->set(false, true);
        stage_.settings().setPower({{"enabled", true}, {"intervalMinutes", 10}, {"next", "14:30"},
                                    {"wakeOnNetworkOn", false}});
        stage_.coordinator().presetMode(PanelCoordinator::Client);
        stage_.root().setProperty("showSettings", true);
        QVERIFY(stage_.show());
    }

    void pages_data()
    {
        QTest::addColumn<bool>("expanded");
        // How far down the page is scrolled, from 0 (top) to 1 (end).
        QTest::addColumn<qreal>("scrolled");
        // A machine that only controls others: no permissions of a controlled one, nor its wake and
        // display rows.
        QTest::addColumn<bool>("controlsOnly");
        for (const QString& language : testing::screenshotLanguages()) {
            const auto row = [&](const char* name) { return &QTest::newRow(qPrintable(name + (u'-' + language))); };
            *row("settings-collapsed") << false << 0.0 << false;
            *row("settings-collapsed-end") << false << 1.0 << false;
            *row("settings-expanded") << true << 0.0 << false;
            *row("settings-expanded-wake") << true << 0.3 << false;
            *row("settings-expanded-displays") << true << 0.5 << false;
            *row("settings-expanded-shortcuts") << true << 0.75 << false;
            *row("settings-expanded-end") << true << 1.0 << false;
            *row("settings-controlling") << false << 0.0 << true;
            *row("settings-controlling-expanded-end") << true << 1.0 << true;
        }
    }

    void pages()
    {
        QFETCH(bool, expanded);
        QFETCH(qreal, scrolled);
        QFETCH(bool, controlsOnly);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        stage_.coordinator().presetMode(controlsOnly ? PanelCoordinator::Remote : PanelCoordinator::Client);
        prepare(tag, expanded);
        for (const char* hostOnly : {"permissionsSection", "machineSection"})
            QCOMPARE(stage_.item(QString::fromLatin1(hostOnly))->isVisible(), !controlsOnly);
        QQuickItem* scroller = stage_.item(QStringLiteral("settingsScroller"));
        QVERIFY(scroller);
        // The page is taller than the scroll view's 560 even with every card closed.
        QTRY_COMPARE(int(scroller->height()), 560);
        QTRY_COMPARE(stage_.window().height(), int(stage_.root().height()));
        const qreal end = scroller->property("contentHeight").toReal() - scroller->height();
        scroller->setProperty("contentY", end * scrolled);

        const QImage shot = stage_.grab();
        test::PanelStage::save(shot, tag);
        QCOMPARE(shot.width(), 400);
        QVERIFY(!test::PanelStage::isBlank(shot));
        const QStringList overflowing = test::PanelStage::overflowingTexts(stage_.root());
        QVERIFY2(overflowing.isEmpty(), qPrintable(overflowing.join(u", ")));
        {
            // The last row of pixels of the scroll view is the panel's background.
            const QPointF bottom = scroller->mapToScene(QPointF(scroller->width() / 2, scroller->height() - 1));
            const QColor drawn = shot.pixelColor(bottom.toPoint());
            const QColor above = shot.pixelColor(bottom.toPoint() - QPoint(0, 60));
            QVERIFY2(qAbs(drawn.lightness() - background().lightness()) <= 6,
                     qPrintable(QStringLiteral("%1 vs %2, above %3").arg(drawn.name(), background().name(), above.name())));
        }
    }

    // Each drop-down list open, its rows with their texts.
    void pickers_data()
    {
        QTest::addColumn<QString>("picker");
        for (const QString& language : testing::screenshotLanguages()) {
            const auto row = [&](const char* name) { return &QTest::newRow(qPrintable(name + (u'-' + language))); };
            *row("settings-picker-hotkey") << QStringLiteral("hotkeyPicker");
            *row("settings-picker-wake-interval") << QStringLiteral("intervalPicker");
            *row("settings-picker-resolution") << QStringLiteral("modePicker");
        }
    }

    void pickers()
    {
        QFETCH(QString, picker);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        prepare(tag, true);
        QQuickItem* scroller = stage_.item(QStringLiteral("settingsScroller"));
        QQuickItem* item = test::PanelStage::drawnItem(stage_.root(), picker);
        QVERIFY(scroller && item);
        QTRY_COMPARE(stage_.window().height(), int(stage_.root().height()));
        // The picker near the top of the view, with room below it for its list.
        QQuickItem* content = scroller->property("contentItem").value<QQuickItem*>();
        const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
        const qreal end = scroller->property("contentHeight").toReal() - scroller->height();
        scroller->setProperty("contentY", std::clamp(top - 40, 0.0, end));
        auto* popup = item->property("popup").value<QObject*>();
        QVERIFY(popup);
        QMetaObject::invokeMethod(popup, "open");
        QTRY_VERIFY(popup->property("opened").toBool());

        const QImage shot = stage_.grab();
        test::PanelStage::save(shot, tag);
        QVERIFY(!test::PanelStage::isBlank(shot));
        QMetaObject::invokeMethod(popup, "close");
        QTRY_VERIFY(!popup->property("visible").toBool());
    }

    // The log's path under its row, whole: while a program is looked for, and when none opened it.
    void logNote_data()
    {
        QTest::addColumn<bool>("opening");
        for (const QString& language : testing::screenshotLanguages()) {
            QTest::newRow(qPrintable(QStringLiteral("settings-log-opening-") + language)) << true;
            QTest::newRow(qPrintable(QStringLiteral("settings-log-path-") + language)) << false;
        }
    }

    void logNote()
    {
        QFETCH(bool, opening);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        prepare(tag, true);
        const QString log = QStringLiteral("/home/someone/.local/state/Ryn/stream.log");
        if (opening)
            stage_.settings().host()->setOpeningLog(log);
        else
            stage_.settings().host()->setUnopenedLog(log);
        QQuickItem* scroller = stage_.item(QStringLiteral("settingsScroller"));
        QVERIFY(scroller);
        QTRY_COMPARE(stage_.window().height(), int(stage_.root().height()));
        QQuickItem* path = test::PanelStage::drawnItem(stage_.root(), QStringLiteral("logPath"));
        QVERIFY(path);
        QTRY_VERIFY(path->isVisible());
        // At the page's end, where the log's row stands, once the page has grown by the path.
        const auto pathInView = [&] {
            scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
            return path->height() > 0 && path->mapToItem(scroller, QPointF(0, path->height())).y() <= scroller->height();
        };
        // A new language lays the page out again for a while.
        QTRY_VERIFY(pathInView());
        QTest::qWait(500);
        QTRY_VERIFY(pathInView());

        const QImage shot = stage_.grab();
        test::PanelStage::save(shot, tag);
        QVERIFY(!test::PanelStage::isBlank(shot));
        const QStringList overflowing = test::PanelStage::overflowingTexts(stage_.root());
        QVERIFY2(overflowing.isEmpty(), qPrintable(overflowing.join(u", ")));
        stage_.settings().host()->setOpeningLog(QString());
        stage_.settings().host()->setUnopenedLog(QString());
    }

private:
    // The page in the language the tag ends with, as the page's own picker sets it, with every
    // card expanded or collapsed.
    void prepare(const QString& tag, bool expanded)
    {
        stage_.settings().settings()->setLanguage(tag.endsWith(QStringLiteral("-vi")) ? PanelSettings::Vietnamese
                                                                                        : PanelSettings::English);
        for (const char* key : {"wake", "displays", "settings.shortcuts", "settings.advanced"})
            stage_.fixture().store(QStringLiteral("ryndo.expanded.") + QLatin1String(key), expanded);
    }

    QColor background()
    {
        const QImage shot = stage_.window().grabWindow();
        return shot.pixelColor(2, shot.height() - 2);
    }

    test::PanelStage stage_;
};

RYN_XVFB_GUI_TEST_MAIN(SettingsScreenshotsTest)
#include "settings_screenshots_test.moc"
