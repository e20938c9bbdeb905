#include "app/testing/panel_stage.h"
#include "base/testing/screenshot_languages.h"
#include "panel/legal_window.h"
#include "panel/toast_presenter.h"
#include "panel/testing/xvfb_gui_main.h"
#include "power/wake_on_lan.h"
#include "protocol/store/user_text.h"

#include <QDateTime>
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
        for (const QString& language : testing::screenshotLanguages()) {
            const auto row = [&](const char* name) { return &QTest::newRow(qPrintable(name + (u'-' + language))); };
            *row("picker") << int(PanelCoordinator::Unset) << false << "off" << -1;
            *row("host-off") << int(PanelCoordinator::Client) << false << "off" << -1;
            *row("host-connecting") << int(PanelCoordinator::Client) << false << "connecting" << -1;
            *row("host-online") << int(PanelCoordinator::Client) << false << "online" << 135;
            *row("host-failed") << int(PanelCoordinator::Client) << false << "failed" << 3;
            *row("remote-online") << int(PanelCoordinator::Remote) << false << "online" << 135;
            *row("settings") << int(PanelCoordinator::Client) << true << "online" << -1;
            *row("settings-remote") << int(PanelCoordinator::Remote) << true << "online" << -1;
        }
    }

    void pages()
    {
        QFETCH(int, mode);
        QFETCH(bool, settings);
        QFETCH(QString, relay);
        QFETCH(int, pillHue);
        // As the settings page's own picker sets it, so that the picker shows it too.
        stage_.settings().settings()->setLanguage(language() == u"en" ? PanelSettings::English : PanelSettings::Vietnamese);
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

    // The host panel with a viewer connected, at both detail levels.
    void hostWithSession_data()
    {
        QTest::addColumn<bool>("detailed");
        // The disconnect control after its first press.
        QTest::addColumn<bool>("armed");
        QTest::addColumn<bool>("viaRelay");
        // The pairing link's state, and the ID: none when the link never registered.
        QTest::addColumn<QString>("relay");
        QTest::addColumn<QString>("deviceID");
        // The link holds the pictures narrower than the viewer's choice.
        QTest::addColumn<bool>("held");
        // The viewer as the server names it: an address, or none where the pairing server gave none.
        QTest::addColumn<QString>("viewer");
        for (const QString& language : testing::screenshotLanguages()) {
            const auto row = [&](const char* name) { return &QTest::newRow(qPrintable(name + (u'-' + language))); };
            const QString id = QStringLiteral("123456782");
            const QString lan = QStringLiteral("192.168.1.24:52110");
            const QString caller = QStringLiteral("203.0.113.1");
            *row("host-session-simple") << false << false << true << "online" << id << false << caller;
            *row("host-session-detailed") << true << false << true << "online" << id << false << QString();
            *row("host-session-armed-direct") << false << true << false << "online" << id << false << lan;
            *row("host-session-lost-contact") << false << false << false << "failed" << QString() << false << lan;
            *row("host-session-held-by-link") << false << false << true << "online" << id << true << caller;
        }
    }

    void hostWithSession()
    {
        QFETCH(bool, detailed);
        QFETCH(bool, armed);
        QFETCH(bool, viaRelay);
        QFETCH(QString, relay);
        QFETCH(QString, deviceID);
        QFETCH(bool, held);
        QFETCH(QString, viewer);
        stage_.fixture().setLanguage(language());
        // The texts the host draws up, in the page's language.
        const L10n::Lang lang = language() == u"en" ? L10n::Lang::en : L10n::Lang::vi;
        stage_.coordinator().presetMode(PanelCoordinator::Client);
        stage_.coordinator().setRelayStatus(relay, QStringLiteral("connection refused"));
        stage_.root().setProperty("showSettings", false);
        stage_.settings().settings()->setDetail(detailed ? PanelSettings::Detailed : PanelSettings::Simple);
        stage_.host().preset({{QStringLiteral("deviceID"), deviceID},
                              {QStringLiteral("running"), true},
                              {QStringLiteral("clientDescription"),
                               viewer.isEmpty() ? UserText(QStringLiteral("client.viewer.addressUnknown")).in(lang) : viewer},
                              {QStringLiteral("clientSince"), QDateTime::currentDateTimeUtc().addSecs(-754)},
                              {QStringLiteral("clientViaRelay"), viaRelay},
                              {QStringLiteral("framesSent"), 18240},
                              {QStringLiteral("bytesSent"), 48'318'976},
                              {QStringLiteral("qualityNote"), UserText(QStringLiteral("quality.preset.high")).in(lang)},
                              {QStringLiteral("sentPicture"),
                               held ? UserText(QStringLiteral("client.session.picture.held"), QStringList {"1280", "720"}).in(lang)
                                    : UserText(QStringLiteral("client.session.picture"), {"1024", "576", "12.5"}).in(lang)}});
        // The shipped backend's refusal.
        const UserText refusal(QStringLiteral("client.sharing.failed"), {UserText(QStringLiteral("client.sharing.unconfigured"))});
        stage_.sharing().preset(false, false, refusal.in(lang));
        QQuickItem* card = stage_.item(QStringLiteral("sessionCard"));
        QVERIFY(card);
        card->setProperty("armed", armed);
        check(QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(stage_.item(QStringLiteral("sharingWarning"))->isVisible(), detailed);
    }

    // The host whose ID the pairing server gives to another key: the alarm, with its ID and the
    // way to a new one.
    void hostWithRefusedID_data() { rowPerLanguage("host-id-refused"); }

    void hostWithRefusedID()
    {
        QFETCH(QString, language);
        stage_.fixture().setLanguage(language);
        stage_.coordinator().presetMode(PanelCoordinator::Client);
        stage_.coordinator().setRelayStatus(QStringLiteral("failed"), QStringLiteral("refused"));
        stage_.coordinator().setRelayIDRefused(true);
        stage_.root().setProperty("showSettings", false);
        stage_.host().preset({{QStringLiteral("deviceID"), QStringLiteral("123456782")},
                              {QStringLiteral("running"), true},
                              {QStringLiteral("clientDescription"), QString()}});
        QTRY_VERIFY(stage_.item(QStringLiteral("idRefusedWarning"))->isVisible());
        check(QString::fromLatin1(QTest::currentDataTag()));
        stage_.coordinator().setRelayIDRefused(false);
    }

    // The remote panel with two saved machines and the add form open with an error.
    void remoteWithForm_data()
    {
        QTest::addColumn<bool>("error");
        for (const QString& language : testing::screenshotLanguages()) {
            QTest::newRow(qPrintable(QStringLiteral("remote-form-") + language)) << false;
            QTest::newRow(qPrintable(QStringLiteral("remote-form-error-") + language)) << true;
        }
    }

    void remoteWithForm()
    {
        QFETCH(bool, error);
        stage_.fixture().setLanguage(language());
        if (stage_.book().names().isEmpty()) {
            stage_.book().preset(QStringLiteral("Office"), QStringLiteral("123456782"), QStringLiteral("135792"));
            stage_.book().preset(QStringLiteral("Studio"), QStringLiteral("987654324"), QStringLiteral("246813"));
            stage_.book().setWakeInfo(QStringLiteral("987654324"), QStringLiteral("aa:bb:cc:dd:ee:ff"),
                                      QStringLiteral("192.168.1.40"));
            stage_.screens().open(QStringLiteral("123456782"));
        }
        stage_.coordinator().presetMode(PanelCoordinator::Remote);
        stage_.coordinator().setRelayStatus(QStringLiteral("online"));
        stage_.root().setProperty("showSettings", false);
        QObject* page = stage_.root().property("page").value<QObject*>();
        QVERIFY(page);
        page->setProperty("showAdd", true);
        QObject* form = page->property("form").value<QObject*>();
        QMetaObject::invokeMethod(form, "reset");
        if (error) {
            form->property("id").value<QObject*>()->setProperty("text", QStringLiteral("12345678"));
            QMetaObject::invokeMethod(form, "save");
        }
        check(QString::fromLatin1(QTest::currentDataTag()));
    }

    // The remote panel with a machine's menu open, its wake entry shown where this machine has a
    // local network to wake it on.
    void remoteMenu_data() { rowPerLanguage("remote-menu"); }

    void remoteMenu()
    {
        QFETCH(QString, language);
        stage_.fixture().setLanguage(language);
        // The second machine of the remote panel's pictures, on this machine's local network.
        const QString id = QStringLiteral("987654324");
        QVERIFY(stage_.book().names().size() >= 2);
        const QList<WakeOnLAN::Interface> interfaces = WakeOnLAN::interfaces();
        if (!interfaces.isEmpty())
            stage_.book().setWakeInfo(id, QStringLiteral("aa:bb:cc:dd:ee:ff"), interfaces.first().ip);
        stage_.coordinator().presetMode(PanelCoordinator::Remote);
        stage_.root().setProperty("showSettings", false);
        QObject* page = stage_.root().property("page").value<QObject*>();
        QVERIFY(page);
        page->setProperty("showAdd", false);
        QQuickItem* row = stage_.item(QStringLiteral("device-") + id);
        QVERIFY(row);
        auto* menu = row->findChild<QObject*>(QStringLiteral("deviceMenu"));
        auto* more = row->findChild<QQuickItem*>(QStringLiteral("moreButton"));
        QVERIFY(menu && more);
        // Below the row's more button, its right edge at the button's, once the page has laid the
        // row out.
        QTRY_VERIFY(more->width() > 0 && more->mapToScene({}).x() > 200);
        auto* parent = menu->property("parent").value<QQuickItem*>();
        QVERIFY(parent);
        const QPointF corner = more->mapToItem(parent, QPointF(more->width(), more->height()));
        menu->setProperty("x", corner.x() - menu->property("width").toReal());
        menu->setProperty("y", corner.y());
        QVERIFY(QMetaObject::invokeMethod(menu, "open"));
        QTRY_VERIFY(menu->property("opened").toBool());
        check(QString::fromLatin1(QTest::currentDataTag()));
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    // A saved machine whose remembered code the host refused: its row asks for the new one.
    void remoteWithRefusedCode_data() { rowPerLanguage("remote-code-refused"); }

    void remoteWithRefusedCode()
    {
        QFETCH(QString, language);
        stage_.fixture().setLanguage(language);
        const QString id = QStringLiteral("123456782");
        QVERIFY(stage_.book().names().size() >= 2);
        stage_.book().markCodeRefused(id);
        stage_.coordinator().presetMode(PanelCoordinator::Remote);
        stage_.coordinator().setRelayStatus(QStringLiteral("online"));
        stage_.root().setProperty("showSettings", false);
        QObject* page = stage_.root().property("page").value<QObject*>();
        QVERIFY(page);
        page->setProperty("showAdd", false);
        // The rows are made anew at every change of the book.
        const auto noteShown = [this, &id] {
            QQuickItem* row = stage_.item(QStringLiteral("device-") + id);
            auto* note = row ? row->findChild<QQuickItem*>(QStringLiteral("codeRefusedNote")) : nullptr;
            return note && note->isVisible();
        };
        QTRY_VERIFY(noteShown());
        check(QString::fromLatin1(QTest::currentDataTag()));
        stage_.book().rememberPasscode(QStringLiteral("135792"), id);
        QTRY_VERIFY(!noteShown());
    }

    // A host whose port another program holds, serving on another: the panel says which.
    // The host with a note of its server's: the port it took for the one another program holds;
    // a caller refused while a viewer controls it, named as the card names viewers.
    void hostWithServerNote_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("viewer");
        for (const QString& language : testing::screenshotLanguages()) {
            QTest::newRow(qPrintable(QStringLiteral("host-port-taken-") + language))
                << language << "client.portTaken" << QStringList {"5910", "43817"} << QString();
            QTest::newRow(qPrintable(QStringLiteral("host-refused-busy-") + language))
                << language << "client.refused.busy" << QStringList {"[2001:db8:4f2a::17]:51234"} << "192.168.1.24:52110";
        }
    }

    void hostWithServerNote()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QStringList, values);
        QFETCH(QString, viewer);
        stage_.fixture().setLanguage(language);
        const L10n::Lang lang = language == u"en" ? L10n::Lang::en : L10n::Lang::vi;
        stage_.coordinator().presetMode(PanelCoordinator::Client);
        stage_.coordinator().setRelayStatus(QStringLiteral("online"));
        stage_.root().setProperty("showSettings", false);
        stage_.settings().settings()->setDetail(PanelSettings::Simple);
        stage_.host().preset({{QStringLiteral("deviceID"), QStringLiteral("123456782")},
                              {QStringLiteral("running"), true},
                              {QStringLiteral("clientDescription"), viewer},
                              {QStringLiteral("clientSince"), QDateTime::currentDateTimeUtc().addSecs(-95)},
                              {QStringLiteral("framesSent"), 2400},
                              {QStringLiteral("bytesSent"), 3'355'443},
                              {QStringLiteral("port"), 43817},
                              {QStringLiteral("message"), UserText(key, values).in(lang)}});
        QTRY_VERIFY(stage_.item(QStringLiteral("serverWarning"))->isVisible());
        check(QString::fromLatin1(QTest::currentDataTag()));
        stage_.host().preset({{QStringLiteral("message"), QString()}, {QStringLiteral("port"), 5910}});
    }

    // The remote panel with a saved machine's code being entered again: the request whole, above
    // its field and buttons.
    void remoteReenter_data() { rowPerLanguage("remote-reenter"); }

    void remoteReenter()
    {
        QFETCH(QString, language);
        stage_.fixture().setLanguage(language);
        // The machines of the remote panel's pictures.
        QVERIFY(stage_.book().names().size() >= 2);
        stage_.coordinator().presetMode(PanelCoordinator::Remote);
        stage_.root().setProperty("showSettings", false);
        QObject* page = stage_.root().property("page").value<QObject*>();
        QVERIFY(page);
        page->setProperty("showAdd", false);
        QQuickItem* row = stage_.item(QStringLiteral("device-123456782"));
        QVERIFY(row);
        QVERIFY(QMetaObject::invokeMethod(page, "beginCodeEdit", Q_ARG(QVariant, row->property("key"))));
        QTRY_VERIFY(test::PanelStage::drawnItem(*row, QStringLiteral("passcodeRow"))->isVisible());
        check(QString::fromLatin1(QTest::currentDataTag()));
        page->setProperty("editingCodeFor", QString());
    }

    void toasts_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString& language : testing::screenshotLanguages()) {
            for (const char* kind : {"arrival", "arrival-unknown", "take-over", "guessing", "kicked"})
                QTest::newRow(qPrintable(QStringLiteral("toast-") + QString::fromLatin1(kind) + u'-' + language)) << QString::fromLatin1(kind);
        }
    }

    void toasts()
    {
        QFETCH(QString, kind);
        stage_.fixture().setLanguage(language());
        // Long enough not to be gone before a loaded machine has drawn it.
        ToastOptions options;
        options.shown = std::chrono::minutes(1);
        ToastPresenter presenter(options);
        if (kind == u"arrival")
            presenter.showArrival(QStringLiteral("192.168.1.24:52110"), false);
        else if (kind == u"arrival-unknown")
            presenter.showArrival(QString(), true);
        else if (kind == u"take-over")
            presenter.showTakeOver(QStringLiteral("203.0.113.1"), true);
        else if (kind == u"guessing")
            presenter.showGuessing(7);
        else
            presenter.showKicked(QStringLiteral("Office"));
        QQuickWindow* toast = presenter.toast();
        QVERIFY(toast);
        QVERIFY(QTest::qWaitForWindowExposed(toast, 10000));
        QTest::qWait(300);
        const QImage shot = toast->grabWindow();
        test::PanelStage::save(shot, QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(shot.size(), QSize(300, 74));
        QVERIFY(!test::PanelStage::isBlank(shot));
        const QStringList overflowing = test::PanelStage::overflowingTexts(*toast->contentItem());
        QVERIFY2(overflowing.isEmpty(), qPrintable(overflowing.join(u", ")));
    }

    void legalWindow_data() { rowPerLanguage("legal"); }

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
        // Its end, with the trademark card.
        QQuickItem* scroller = test::PanelStage::drawnItem(*window->contentItem(), QStringLiteral("legalScroller"));
        QVERIFY(scroller);
        scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
        QTest::qWait(300);
        test::PanelStage::save(window->grabWindow(), QStringLiteral("legal-end-") + language);
        scroller->setProperty("contentY", 0);
    }

private:
    // Saves the page as drawn and checks it as every page is checked.
    void check(const QString& name)
    {
        const QImage shot = stage_.grab();
        test::PanelStage::save(shot, name);
        QCOMPARE(shot.width(), 400);
        QVERIFY(!test::PanelStage::isBlank(shot));
        const QStringList overflowing = test::PanelStage::overflowingTexts(stage_.root());
        QVERIFY2(overflowing.isEmpty(), qPrintable(overflowing.join(u", ")));
    }

    static QString language() { return QString::fromLatin1(QTest::currentDataTag()).section(u'-', -1); }

    // A row a language, the picture's name and the language its tag, the language its one column.
    static void rowPerLanguage(const char* name)
    {
        QTest::addColumn<QString>("language");
        for (const QString& language : testing::screenshotLanguages())
            QTest::newRow(qPrintable(QLatin1String(name) + u'-' + language)) << language;
    }

    static int hueDistance(int a, int b)
    {
        const int d = std::abs(a - b) % 360;
        return std::min(d, 360 - d);
    }

    test::PanelStage stage_;
};

RYN_XVFB_GUI_TEST_MAIN(PanelScreenshotsTest)
#include "panel_screenshots_test.moc"
