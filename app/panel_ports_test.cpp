/*
 * Runs each panel port against a CoordinatorRig and a Vietnamese L10n. Finishes by building the
 * panel's root view on a full PanelPorts. Defaults live under a temporary home and are rebuilt
 * before each test.
 */
#include "app/panel_ports.h"

#include "app/legal.h"
#include "app/testing/coordinator_rig.h"
#include "base/testing/temporary_home.h"
#include "base/user_defaults.h"
#include "protocol/store/l10n.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace ryn;
using test::CoordinatorRig;

// The panel's ports on the application's real objects.
class PanelPortsTest : public QObject {
    Q_OBJECT

    test::TemporaryHome home_;
    // Recreated in init, so no test sees another test's language or settings.
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<L10n> l10n_;

private slots:
    void initTestCase() { QVERIFY(home_.start()); }

    void init()
    {
        // Clears the stored role so each rig starts with no role; roleBothWays relies on this.
        UserDefaults::standard().remove(AppModeStore::key);
        defaults_ = std::make_unique<UserDefaults>(home_.path("config") + QStringLiteral("/panel.conf"));
        l10n_ = std::make_unique<L10n>(*defaults_, [] { return QStringList{QStringLiteral("vi-VN")}; });
        l10n_->setLang(L10n::Lang::vi);
    }

    // The panel reads and writes the stored role, and hears of every change, whoever makes it.
    void roleBothWays()
    {
        CoordinatorRig rig;
        CoordinatorPanelPort port(*rig);
        QSignalSpy changed(&port, &PanelCoordinator::modeChanged);
        // No role is stored yet, so the port reports Unset.
        QCOMPARE(port.mode(), PanelCoordinator::Unset);

        port.setMode(PanelCoordinator::Remote);
        QCOMPARE(rig->modeStore().mode(), AppMode::remote);
        // The port writes through to the standard defaults, stored as "remote".
        QCOMPARE(UserDefaults::standard().string(AppModeStore::key), QStringLiteral("remote"));
        rig->modeStore().setMode(AppMode::client);
        QCOMPARE(port.mode(), PanelCoordinator::Client);
        // One signal from the port's own change and one from the store being changed directly.
        QCOMPARE(changed.count(), 2);
    }

    void startUpAndPairingLink()
    {
        CoordinatorRig rig;
        CoordinatorPanelPort port(*rig);
        // The pairing link is made lazily: none exists until relay() is asked for, and repeat
        // calls return the same link.
        QCOMPARE(rig.relaysMade.load(), 0);
        RelayLink* link = port.relay();
        QCOMPARE(link, &rig->relay());
        QCOMPARE(port.relay(), link);
        QCOMPARE(rig.relaysMade.load(), 1);

        port.bootstrap(false);
        // Bootstraps are counted cumulatively, so the second call must reach two.
        QVERIFY(rig.waitBootstraps(1));
        port.bootstrap(true);
        QVERIFY(rig.waitBootstraps(2));
    }

    // The legal texts in the language in use, for the pairing server the pairing link is set to
    // now: a new one set in the settings shows at once.
    void legalTextsInTheLanguageInUse()
    {
        CoordinatorRig rig;
        CoordinatorPanelPort coordinator(*rig);
        LegalPanelPort legal(*l10n_, coordinator);
        // Building the legal port does not make the pairing link.
        QCOMPARE(rig.relaysMade.load(), 0);
        const QString server = rig->relay().host();
        QCOMPARE(legal.sections().size(), Legal::sections(server).size());
        QCOMPARE(legal.sections().at(3).icon, QStringLiteral("checkmark.seal"));
        QCOMPARE(legal.sectionList().at(1).toMap().value(QStringLiteral("titleKey")),
                 QVariant(QStringLiteral("legal.privacy.title")));
        l10n_->setLang(L10n::Lang::en);
        // After the language switch, plainText already renders in English without any signal.
        QCOMPARE(legal.plainText(), Legal::plainText(*l10n_, server));
        QVERIFY(legal.plainText().contains(QStringLiteral("YOUR DATA")));

        QSignalSpy changed(&legal, &LegalTexts::sectionsChanged);
        rig->relay().setHost(QStringLiteral("pair.example.net"));
        // One host change raises exactly one sectionsChanged signal, and the network body shows
        // the new server at once.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(legal.sections().at(2).bodyValues, QStringList{QStringLiteral("wss://pair.example.net/ws")});
        QVERIFY(legal.plainText().contains(QStringLiteral("wss://pair.example.net/ws")));
        QCOMPARE(legal.website(), QString());
    }

    void textsFollowTheLanguage()
    {
        L10nPanelPort texts(*l10n_);
        QSignalSpy changed(&texts, &TextSource::languageChanged);
        QCOMPARE(texts.text(QStringLiteral("status.online")), QStringLiteral("Trực tuyến"));
        l10n_->setLang(L10n::Lang::en);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(texts.text(QStringLiteral("status.online")), QStringLiteral("Online"));
        // An unknown key comes back as the key itself.
        QCOMPARE(texts.text(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
    }

    // The root view on the application's coordinator: the picker while no role is set, the host
    // panel once one is, whose header makes the pairing link.
    void rootViewOnTheApplication()
    {
        CoordinatorRig rig;
        PanelPorts ports(*rig, *l10n_, *defaults_);
        // The ports must be installed before the root view is made, since the view reads them.
        Panel::install(ports.ports());
        QQmlEngine engine;
        Panel::prepare(engine);
        const std::unique_ptr<QQuickItem> root = Panel::makeRootView(engine);
        QVERIFY(root);
        // The root view is 400 wide.
        QCOMPARE(root->width(), 400.0);
        const auto page = [&] { return root->property("page").value<QQuickItem*>()->objectName(); };
        QCOMPARE(page(), QStringLiteral("modePicker"));
        QCOMPARE(rig.relaysMade.load(), 0);

        rig->modeStore().setMode(AppMode::client);
        QCOMPARE(page(), QStringLiteral("clientPage"));
        QCOMPARE(rig.relaysMade.load(), 1);
        // Uninstalls before ports is destroyed; its destructor would also do this, since the
        // coordinator matches.
        Panel::install({});
    }
};

// The QML view needs a full application, unlike the GUI-less tests.
QTEST_MAIN(PanelPortsTest)
#include "panel_ports_test.moc"
