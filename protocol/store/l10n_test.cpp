/*
 * Checks `L10n` against its compiled-in tables and against settings files in a temporary folder.
 * Each instance is built over a fresh settings file and a fixed preferred-language list, so
 * neither an earlier test's stored choice nor the machine's locale can affect the result. Some
 * cases inspect the tables directly and pin their key set, their placeholders and selected texts.
 * Others cover the stored choice, how `system` resolves, falling back to the key, `format`,
 * persisting and signalling, the shared instance and lookups from several threads.
 */
#include "protocol/store/l10n.h"

#include "base/user_defaults.h"

#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

using namespace ryn;
using Lang = L10n::Lang;

namespace {

// Every key the views and the host look up, by screen or area.
const QStringList allKeys = {
    // app (2)
    "app.tagline.client", "app.tagline.remote",
    // common (13)
    "common.on", "common.off", "common.enable", "common.disable", "common.refresh", "common.open", "common.close",
    "common.back", "common.done", "common.minutes", "common.seconds", "common.hours", "common.days",
    // status (4)
    "status.online", "status.connecting", "status.failed", "status.offline",
    // brand (1)
    "brand.tagline",
    // footer (3)
    "footer.quit", "footer.legal", "footer.settings",
    // legal (14)
    "legal.title", "legal.copyright", "legal.oss.title", "legal.oss.body", "legal.privacy.title", "legal.privacy.body",
    "legal.network.title", "legal.network.body", "legal.network.local", "legal.network.unusable",
    "legal.trademark.title", "legal.trademark.body", "legal.copy", "legal.copied",
    // client (46)
    "client.viewer.addressUnknown", "client.ready", "client.preparing", "client.serving", "client.relay.online", "client.relay.connecting",
    "client.relay.off", "client.relay.failed", "client.id.label", "client.passcode.label", "client.copyID",
    "client.showPasscode", "client.hidePasscode", "client.newPasscode", "client.hint", "client.copyLink",
    "client.shareLink", "client.link.hint", "client.share.subject", "client.share.message", "client.tile.screen",
    "client.tile.stream", "client.tile.stream.serving", "client.tile.stream.waiting", "client.metric.frames",
    "client.metric.port", "client.openSharing", "client.sharing.unconfigured", "client.session.disconnect",
    "client.session.disconnect.hint", "client.session.disconnect.confirm", "client.session.disconnect.confirmHint",
    "client.session.picture", "client.session.picture.held",
    "client.refused.directOff", "client.refused.outside", "client.refused.busy", "client.guessing",
    "client.serverError", "client.portTaken", "client.app.noWindow", "client.capture.stopped", "client.capture.failed",
    "client.capture.notReady", "client.sharing.failed", "client.idRefused", "client.idRefused.newID",
    // toast (8)
    "toast.connected", "toast.unknownPeer", "toast.viaRelay", "toast.viaDirect", "toast.probe", "toast.probe.detail",
    "toast.kicked", "toast.kicked.detail", "toast.tookOver",
    // remote (24)
    "remote.disconnect", "remote.empty", "remote.hint", "remote.add", "remote.save", "remote.cancel", "remote.field.id",
    "remote.field.code", "remote.field.name", "remote.err.id", "remote.err.code", "remote.err.badID", "remote.reenter", "remote.codeRefused",
    "remote.reenter.hint", "remote.codeSource", "remote.open", "remote.wakeReady", "remote.wake.failed",
    "remote.delete", "remote.openScreen", "remote.section", "remote.more", "remote.wake.sent",
    // cli (10)
    "cli.usage", "cli.error.option", "cli.error.target", "cli.error.ipv4", "cli.error.scope", "cli.error.instance",
    "cli.error.noCode", "cli.pictures.one", "cli.pictures.other", "cli.displayGone",
    // headless lines (32)
    "cli.line.role", "cli.role.unset", "cli.role.client", "cli.role.remote", "cli.line.machineID", "cli.none.yet",
    "cli.line.passcode", "cli.line.pairing", "cli.state.off", "cli.state.online", "cli.pairing.failed", "cli.line.port",
    "cli.port.closed", "cli.line.lan", "cli.none", "cli.line.server", "cli.server.ok", "cli.line.viewer",
    "cli.viewer.viaRelay", "cli.viewer.none", "cli.line.viewerPath", "cli.path.relay", "cli.path.direct",
    "cli.line.panel", "cli.panel.shown", "cli.line.screen", "cli.state.idle", "cli.state.connecting",
    "cli.state.connected", "cli.state.failed", "cli.screen.alreadyOpen", "cli.screen.closed",
    // pairing link failures (10)
    "pairing.fail.badID", "pairing.fail.lineClosed", "pairing.fail.refused", "pairing.fail.serverClosed",
    "pairing.fail.serverError", "pairing.fail.serverErrorUnsaid", "pairing.fail.silent", "pairing.fail.timeout",
    "pairing.fail.unreachable", "pairing.fail.unsigned",
    // screen (116)
    "screen.disconnect", "screen.shortcuts", "screen.apps", "screen.openApp", "screen.openMore", "screen.onlyThis",
    "screen.showAll", "screen.display", "screen.fullscreen", "screen.keyframe", "screen.quit", "screen.noWindow",
    "screen.switchTo", "screen.close", "screen.apps.title", "screen.apps.running", "screen.apps.running.count",
    "screen.apps.all", "screen.apps.state.alone", "screen.apps.state.hidden", "screen.apps.state.front",
    "screen.apps.none", "screen.windows", "screen.win.snap", "screen.win.left", "screen.win.right", "screen.win.top",
    "screen.win.bottom", "screen.win.full", "screen.win.center", "screen.win.topLeft", "screen.win.topRight",
    "screen.win.bottomLeft", "screen.win.bottomRight", "screen.win.done", "screen.view", "screen.displays",
    "screen.more", "screen.quality", "screen.quality.done", "screen.refresh", "screen.refreshing",
    "screen.reconnecting", "screen.otherCursor", "screen.bar.hide", "screen.bar.show", "screen.sent",
    "screen.unavailable", "screen.pressed", "screen.keyboard", "screen.info.hide", "screen.info.show", "screen.type.field",
    "screen.type.paste", "screen.type.send", "screen.type.sendEnter", "screen.type.hide", "screen.type.hold",
    "screen.type.holdHint", "screen.fit", "screen.fit.frame", "screen.fit.width", "screen.file.send",
    "screen.file.sending", "screen.file.done", "screen.file.fail", "screen.onlyShow", "screen.status.connecting",
    "screen.status.passcodeHint", "screen.wake.button", "screen.wake.note", "screen.wake.sent", "screen.refused",
    "screen.stats.size", "screen.stats.fps", "screen.stats.rate", "screen.stats.latency", "screen.heldByLink",
    "screen.status.badID", "screen.status.finding", "screen.status.connectingTo",
    "screen.status.unreachable", "screen.status.linkUp", "screen.status.linkUpRelay", "screen.status.viaServer",
    "screen.status.error", "screen.status.hostAwake", "screen.status.redialling", "screen.status.awaitingApproval",
    "screen.status.wrongCode", "screen.status.lost", "screen.kicked.replaced", "screen.kicked.busy",
    "screen.kicked.byOwner", "screen.kicked.other", "screen.host.asleepUntil", "screen.host.asleepFor",
    "screen.host.asleep", "screen.host.offline", "screen.host.unknownID", "screen.host.retrying",
    "screen.handshake.keyChanged", "screen.handshake.keyAgreement", "screen.handshake.idNeeded",
    "screen.handshake.otherMachine", "screen.handshake.badHello", "screen.relay.unavailable", "screen.relay.rateLimit",
    "screen.relay.badID", "screen.relay.expired", "screen.relay.network", "screen.relay.noAnswer",
    "screen.relay.closed", "screen.relay.noServer", "screen.relay.joinBroken", "screen.file.filter", "screen.file.any",
    // wake (30)
    "wake.title", "wake.off.summary", "wake.needsAuth", "wake.unavailable", "wake.pausedBattery", "wake.holding",
    "wake.every", "wake.next", "wake.interval.title", "wake.hours.title", "wake.hours.allDay", "wake.hours.range",
    "wake.interval.subtitle", "wake.window.title", "wake.window.subtitle", "wake.battery.title", "wake.battery.onAC",
    "wake.battery.onBattery", "wake.lan.title", "wake.auth.title", "wake.auth.subtitle", "wake.auth.button",
    "wake.dungTat", "wake.womp.off", "wake.info", "wake.authNeeded", "wake.noAlarm", "wake.noSlots", "wake.applyFailed",
    "wake.grantFailed",
    // display (15)
    "display.title", "display.merged", "display.heavy", "display.main", "display.secondary", "display.mirror.title",
    "display.mirror.subtitle", "display.rescan", "display.builtIn", "display.mainName", "display.secondaryName",
    "display.err.noMode", "display.err.noConfiguration", "display.err.mode", "display.err.mirror",
    // perm (12)
    "perm.section", "perm.screen.title", "perm.screen.subtitle", "perm.screen.missing", "perm.input.title",
    "perm.input.subtitle", "perm.input.missing", "perm.granted", "perm.grant", "perm.open", "perm.hint", "perm.stale",
    // settings (41)
    "settings.title", "settings.section.display", "settings.detail.label", "settings.detail.simple",
    "settings.detail.detailed", "settings.detail.hint", "settings.language.label", "settings.language.auto",
    "settings.language.hint", "settings.section.dock", "settings.dock.title", "settings.dock.subtitle",
    "settings.login.title", "settings.login.subtitle", "settings.hotkey.title", "settings.hotkey.subtitle",
    "settings.hotkey.none", "settings.section.shortcuts", "settings.shortcuts.hint", "settings.shortcuts.count",
    "settings.section.advanced", "settings.section.machine", "settings.advanced.title", "settings.shortcuts.title",
    "settings.shortcuts.reset", "settings.relay.title", "settings.relay.subtitle", "settings.lan.title",
    "settings.lan.subtitle", "settings.update.title", "settings.update.subtitle", "settings.update.off",
    "settings.update.check", "settings.cursor.title", "settings.cursor.subtitle", "settings.log.title",
    "settings.log.subtitle", "settings.log.at", "settings.log.opening", "settings.about.title", "settings.about.version",
    // picker (8)
    "picker.question", "picker.client.title", "picker.client.desc", "picker.remote.title", "picker.remote.desc",
    "picker.hint", "picker.byline", "picker.quit",
    // quality (7)
    "quality.auto", "quality.high", "quality.saver", "quality.preset.high", "quality.preset.balanced",
    "quality.preset.mobile", "quality.preset.lowData",
    // link (3)
    "link.direct", "link.viaServer", "link.viaServerNoDirectPath",
    // sc (36)
    "sc.group.screen", "sc.group.find", "sc.group.edit", "sc.group.system", "sc.group.window", "sc.tileLeft",
    "sc.tileRight", "sc.tileTop", "sc.tileBottom", "sc.tileFill", "sc.tileRestore", "sc.showDesktop",
    "sc.missionControl", "sc.appWindows", "sc.spaceLeft", "sc.spaceRight", "sc.minimise", "sc.closeWindow",
    "sc.fullscreen", "sc.spotlight", "sc.launchpad", "sc.find", "sc.newTab", "sc.copy", "sc.paste", "sc.cut",
    "sc.selectAll", "sc.undo", "sc.redo", "sc.save", "sc.screenshot", "sc.forceQuit", "sc.lock", "sc.quitApp",
    "sc.escape", "sc.unavailable",
};

// Returns the "%d" and "%@" placeholders of a text in order, so "%d/%d đang bật" gives ["%d",
// "%d"]. Other conversions such as "%s" are not matched.
QStringList placeholdersOf(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("%[d@]"));
    QStringList found;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        found.append(it.next().captured());
    return found;
}

} // namespace

class L10nTest : public QObject {
    Q_OBJECT

    QTemporaryDir config_;
    // Owns only the most recent settings file. Each `freshDefaults` call destroys the previous
    // one, so an `L10n` referring to it must be gone before that call.
    std::unique_ptr<UserDefaults> defaults_;
    // Counts the files created, so each call gets a new name (d1.conf, d2.conf, …) and starts with
    // nothing stored.
    int fileCount_ = 0;

    // Returns a store backed by a file that has never been written, in the temporary folder.
    UserDefaults& freshDefaults()
    {
        defaults_ = std::make_unique<UserDefaults>(config_.path() + QStringLiteral("/d%1.conf").arg(++fileCount_));
        return *defaults_;
    }

    // Captures the list by value, so the function still answers after the caller's list is gone.
    // The same list comes back on every call.
    static L10n::PreferredLanguages languages(const QStringList& list)
    {
        return [list] { return list; };
    }

private slots:
    // Fails early if the temporary folder could not be made, and points XDG_CONFIG_HOME into it
    // before any test runs.
    void initTestCase()
    {
        QVERIFY(config_.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }

    // The key list is checked against its expected length both as a list and as a set, so a
    // duplicated entry shows up as a smaller set.
    void bothTablesHoldExactlyTheKnownKeys()
    {
        QCOMPARE(allKeys.size(), 438);
        const QSet<QString> expected(allKeys.begin(), allKeys.end());
        QCOMPARE(expected.size(), 438);
        for (Lang lang : {Lang::vi, Lang::en}) {
            const auto& table = L10n::table(lang);
            const QList<QString> keys = table.keys();
            // Each table must hold exactly the known keys, no more and no fewer, and none of its
            // texts may be empty.
            QCOMPARE(QSet<QString>(keys.begin(), keys.end()), expected);
            // For a failing empty text, `table.key` names a key that has that value, for the
            // failure message.
            for (const QString& text : table)
                QVERIFY2(!text.isEmpty(), qPrintable(table.key(text)));
        }
    }

    // Both languages must hold the same placeholders in the same order. Each "%" must belong to a
    // placeholder. The set of texts with more than one placeholder is pinned.
    void placeholdersMatchAcrossLanguages()
    {
        QStringList twoPlaceholders;
        for (const QString& key : allKeys) {
            const QString vi = L10n::table(Lang::vi).value(key);
            const QString en = L10n::table(Lang::en).value(key);
            // Compares the lists in order: "%d:00 – %d:00" and "%d:00 and %d:00" both give ["%d",
            // "%d"].
            QCOMPARE(placeholdersOf(en), placeholdersOf(vi));
            // A stray "%" would be read as a conversion when the caller fills the text in.
            QCOMPARE(vi.count(u'%'), placeholdersOf(vi).size());
            // A text such as "50%" has one "%" but no placeholder, so this comparison fails on it.
            QCOMPARE(en.count(u'%'), placeholdersOf(en).size());
            // Texts with two or more placeholders need more than the single argument `format`
            // fills in, so they are collected here.
            if (placeholdersOf(vi).size() > 1)
                twoPlaceholders.append(key);
        }
        twoPlaceholders.sort();
        // Adding or removing a multi-placeholder text must be mirrored in this list.
        QCOMPARE(twoPlaceholders, (QStringList{"client.portTaken", "client.session.picture",
                                               "client.session.picture.held", "screen.heldByLink", "screen.pressed",
                                               "screen.stats.size", "settings.shortcuts.count", "wake.hours.range",
                                               "wake.noSlots"}));
    }

    // Exact texts in both languages, including curly quotes, escaped straight quotes, an arrow and
    // placeholders, as they must come out of the loaded tables.
    void textsAsTheScreensQuoteThem_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("vi");
        QTest::addColumn<QString>("en");
        QTest::newRow("on") << "common.on" << "Đang bật" << "On";
        QTest::newRow("hours") << "wake.hours.range" << "Chỉ tự dậy trong khoảng %d:00 – %d:00"
                               << "Only wakes between %d:00 and %d:00";
        QTest::newRow("count") << "settings.shortcuts.count" << "%d/%d đang bật" << "%d of %d enabled";
        QTest::newRow("probe") << "toast.probe.detail"
                               << "%@ lần gõ sai mã gần đây. Nên đổi mã 6 số ngay để người lạ không dò ra."
                               << "%@ wrong attempts recently. Change the 6-digit code now so that nobody guesses it.";
        QTest::newRow("quality") << "quality.saver" << "Tiết kiệm dữ liệu" << "Data saver";
        QTest::newRow("link") << "link.viaServer" << "qua máy chủ · %@" << "via server · %@";
        QTest::newRow("curly quotes") << "remote.codeSource"
                                      << "Hai số này hiện trên máy kia, ở mục “ID máy này” và “Mã 6 số”."
                                      << "Both numbers are shown on the other computer under “This computer's ID” and “6-digit code”.";
        QTest::newRow("inner quotes") << "wake.womp.off"
                                      << "Card mạng của máy đang TẮT \"Wake-on-LAN\", nên gói đánh thức từ máy cùng nhà sẽ không gọi dậy được. Quyền cho phép một lần sẽ bật nó nếu card hỗ trợ; nếu không, đó là một cài đặt trong firmware của máy (BIOS hoặc UEFI)."
                                      << "The network card's \"Wake-on-LAN\" is OFF, so a wake packet from a machine on the same network won't rouse it. The one-time permission turns it on where the card supports it; otherwise it is a setting of the computer's firmware (BIOS or UEFI).";
        QTest::newRow("input missing") << "perm.input.missing"
                                       << "Máy chủ X không có XTest → không điều khiển được chuột/bàn phím"
                                       << "X server has no XTest → remote mouse/keyboard won't work";
    }

    // Reads the tables directly, without an instance, so the stored choice plays no part.
    void textsAsTheScreensQuoteThem()
    {
        QFETCH(QString, key);
        QFETCH(QString, vi);
        QFETCH(QString, en);
        QCOMPARE(L10n::table(Lang::vi).value(key), vi);
        QCOMPARE(L10n::table(Lang::en).value(key), en);
    }

    // Every language survives being turned into its raw value and back, and the order of
    // `allLangs` is fixed.
    void rawValuesRoundTrip()
    {
        QCOMPARE(L10n::allLangs, (std::array<Lang, 3>{Lang::system, Lang::vi, Lang::en}));
        for (Lang lang : L10n::allLangs)
            QCOMPARE(L10n::langFromRawValue(L10n::rawValue(lang)), lang);
        QCOMPARE(L10n::rawValue(Lang::system), QStringLiteral("system"));
        // Matching is case-sensitive, so "VI" is not read as Vietnamese.
        QVERIFY(!L10n::langFromRawValue(QStringLiteral("VI")));
    }

    // Only the three exact raw values select a language. Nothing stored, another language, another
    // case, an empty string or a list all leave the choice at `system`.
    void storedChoice_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<Lang>("expected");
        QTest::newRow("nothing") << QVariant() << Lang::system;
        QTest::newRow("system") << QVariant("system") << Lang::system;
        QTest::newRow("vi") << QVariant("vi") << Lang::vi;
        QTest::newRow("en") << QVariant("en") << Lang::en;
        QTest::newRow("other language") << QVariant("de") << Lang::system;
        QTest::newRow("other case") << QVariant("EN") << Lang::system;
        QTest::newRow("empty") << QVariant("") << Lang::system;
        QTest::newRow("not text") << QVariant(QStringList{"vi", "en"}) << Lang::system;
    }

    // An invalid `QVariant` marks the case where nothing is written, so the constructor finds the
    // key absent.
    void storedChoice()
    {
        QFETCH(QVariant, stored);
        QFETCH(Lang, expected);
        UserDefaults& defaults = freshDefaults();
        if (stored.isValid())
            defaults.setValue("ryndo.ui.language", stored);
        // `lang()` reports the stored choice, not the resolved one, so the preferred list here
        // does not change the result.
        L10n l10n(defaults, languages({"vi-VN"}));
        QCOMPARE(l10n.lang(), expected);
    }

    // Only the first preferred tag decides. Any tag that is not Vietnamese, or an empty list,
    // gives English. An explicit choice ignores the list.
    void preferredLanguages_data()
    {
        QTest::addColumn<Lang>("chosen");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<Lang>("effective");
        QTest::addColumn<QString>("on");
        QTest::newRow("vi first") << Lang::system << QStringList{"vi-VN", "en-US"} << Lang::vi << "Đang bật";
        QTest::newRow("bare vi") << Lang::system << QStringList{"vi"} << Lang::vi << "Đang bật";
        QTest::newRow("en-GB") << Lang::system << QStringList{"en-GB", "vi-VN"} << Lang::en << "On";
        QTest::newRow("fr-FR") << Lang::system << QStringList{"fr-FR"} << Lang::en << "On";
        QTest::newRow("none") << Lang::system << QStringList{} << Lang::en << "On";
        QTest::newRow("chosen vi") << Lang::vi << QStringList{"en-US"} << Lang::vi << "Đang bật";
        QTest::newRow("chosen en") << Lang::en << QStringList{"vi-VN"} << Lang::en << "On";
    }

    // Checks both the resolved language and a real lookup through `t`, so the right table is used
    // as well as the right enum value.
    void preferredLanguages()
    {
        QFETCH(Lang, chosen);
        QFETCH(QStringList, preferred);
        QFETCH(Lang, effective);
        QFETCH(QString, on);
        L10n l10n(freshDefaults(), languages(preferred));
        // Setting `system` on a fresh store leaves the value unchanged; the case still tests
        // resolution from the list.
        l10n.setLang(chosen);
        QCOMPARE(l10n.effectiveLang(), effective);
        QCOMPARE(l10n.t("common.on"), on);
    }

    void systemLanguagesFollowTheEnvironment()
    {
        // LANGUAGE is set for this test program when it is registered.
        QCOMPARE(L10n::systemPreferredLanguages().value(0), QStringLiteral("vi-VN"));
        // Passes the static function itself as the preferred-language source, as `shared()` does.
        L10n l10n(freshDefaults(), L10n::systemPreferredLanguages);
        QCOMPARE(l10n.effectiveLang(), Lang::vi);
    }

    // When a key is missing from both tables, the key itself comes back, including the empty key.
    // Lookups are case-sensitive, so "COMMON.ON" is not found.
    void lookupFallsBackToTheKey_data()
    {
        QTest::addColumn<Lang>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en text") << Lang::en << "wake.hours.range" << "Only wakes between %d:00 and %d:00";
        QTest::newRow("vi text") << Lang::vi << "status.failed" << "Mất kết nối";
        QTest::newRow("unknown en") << Lang::en << "no.such.key" << "no.such.key";
        QTest::newRow("unknown vi") << Lang::vi << "no.such.key" << "no.such.key";
        QTest::newRow("empty") << Lang::en << "" << "";
        QTest::newRow("case matters") << Lang::en << "COMMON.ON" << "COMMON.ON";
    }

    void lookupFallsBackToTheKey()
    {
        QFETCH(Lang, lang);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The empty preferred list plays no part once a language is set explicitly.
        L10n l10n(freshDefaults(), languages({}));
        l10n.setLang(lang);
        QCOMPARE(l10n.t(key), expected);
    }

    // The one placeholder of a text takes the argument, in either language.
    void formatFillsThePlaceholder_data()
    {
        // Each row names a key whose single placeholder is "%@", "%d" or absent, and the text
        // expected after filling it with "a.txt".
        QTest::addColumn<Lang>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("vi, %@") << Lang::vi << "screen.file.done" << "đã gửi xong a.txt";
        QTest::newRow("en, %@") << Lang::en << "remote.wake.failed" << "Couldn't send the wake signal to a.txt";
        // An empty expectation switches the check to the looked-up text with "%d" replaced by
        // "a.txt", so the row does not copy the English text.
        QTest::newRow("en, %d") << Lang::en << "screen.display" << QString();
        // A text with no placeholder comes back unchanged.
        QTest::newRow("none") << Lang::en << "common.close" << "Close";
        // An unknown key comes back as itself, with nothing filled in.
        QTest::newRow("unknown key") << Lang::vi << "no.such.key" << "no.such.key";
    }

    void formatFillsThePlaceholder()
    {
        QFETCH(Lang, lang);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        L10n l10n(freshDefaults(), languages({}));
        l10n.setLang(lang);
        const QString text = l10n.format(key, QStringLiteral("a.txt"));
        // Compares with a plain replace of "%d" on the text from `t`, in the same language as
        // `format` used.
        if (expected.isEmpty())
            QCOMPARE(text, l10n.t(key).replace(QStringLiteral("%d"), QStringLiteral("a.txt")));
        else
            QCOMPARE(text, expected);
    }

    // `setLang` writes the choice every time but signals only when the value differs. A new
    // instance over the same store reads back what was written, and the Qt property goes through
    // `setLang`.
    void settingPersistsAlwaysAndNotifiesOnChange()
    {
        UserDefaults& defaults = freshDefaults();
        L10n l10n(defaults, languages({"vi-VN"}));
        QSignalSpy spy(&l10n, &L10n::langChanged);

        // The fresh instance already holds `system`, so there is no signal, yet "system" is still
        // stored.
        l10n.setLang(Lang::system);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(defaults.string("ryndo.ui.language"), QStringLiteral("system"));

        l10n.setLang(Lang::en);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(l10n.t("common.on"), QStringLiteral("On"));

        // After the key is removed, setting the same language again emits no signal but writes the
        // key back.
        defaults.remove("ryndo.ui.language");
        l10n.setLang(Lang::en);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(defaults.string("ryndo.ui.language"), QStringLiteral("en"));

        // A second instance over the same store starts with the stored English.
        QCOMPARE(L10n(defaults, languages({})).lang(), Lang::en);
        // Writing the `lang` property calls `setLang`, so it counts as a real change and emits the
        // second signal.
        QVERIFY(l10n.setProperty("lang", QVariant::fromValue(Lang::vi)));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(l10n.property("lang").value<Lang>(), Lang::vi);
    }

    // The shared instance reads the stored choice only when it is first built. This holds because
    // no earlier test in this file calls `shared()`.
    void sharedInstanceReadsTheStandardDefaults()
    {
        UserDefaults::standard().setValue("ryndo.ui.language", "en");
        QCOMPARE(L10n::shared().lang(), Lang::en);
        // Every call returns the same object.
        QCOMPARE(&L10n::shared(), &L10n::shared());
    }

    // Four threads look up a text 2000 times each while this thread switches between English and
    // `system` 200 times. With "vi-VN" preferred, `system` resolves to Vietnamese, so every lookup
    // must give one of the two known texts.
    void lookupsFromManyThreads()
    {
        L10n l10n(freshDefaults(), languages({"vi-VN"}));
        const QSet<QString> either{"Đang bật", "On"};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            // Captures by reference: the instance, the expected set and the counter all outlive
            // the threads, which are joined below.
            threads.emplace_back([&] {
                for (int n = 0; n < 2000; ++n) {
                    if (!either.contains(l10n.t("common.on")))
                        ++wrong;
                }
            });
        }
        // Odd `n` gives English and even `n` gives `system`, so nearly every call is a real change
        // and emits the signal.
        for (int n = 0; n < 200; ++n)
            l10n.setLang(n % 2 ? Lang::en : Lang::system);
        for (auto& thread : threads)
            thread.join();
        // Every thread has been joined, so all increments are counted before the check.
        QCOMPARE(wrong.load(), 0);
    }
};

// Runs the private slots in declaration order under a non-GUI application. The data functions feed
// the cases of the same name.
QTEST_GUILESS_MAIN(L10nTest)
#include "l10n_test.moc"
