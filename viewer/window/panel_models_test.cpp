/*
 * Drives each toolbar panel model against a rig that holds a client, a test host and a window
 * model. Each test connects, attaches a panel to the rig's window model, acts through the panel,
 * then reads what the host received and what the notice line showed. Expected texts come from the
 * rig's own localisation, not from the panel. Sends arrive asynchronously, so checks wait on
 * counts; a typed-text marker sent after an action shows when all earlier input has arrived.
 */
#include "protocol/session/app_list.h"
#include "protocol/session/input_payloads.h"
#include "protocol/store/user_text.h"
#include "viewer/client/link_profile.h"
#include "viewer/client/stream_client.h"
#include "viewer/window/app_icon_provider.h"
#include "viewer/window/apps_panel_model.h"
#include "viewer/window/more_panel_model.h"
#include "viewer/window/picture_panel_model.h"
#include "viewer/window/remote_screen_model.h"
#include "viewer/window/shortcuts_panel_model.h"
#include "viewer/window/testing/app_entries.h"
#include "viewer/window/testing/notice_log.h"
#include "viewer/window/testing/received_input.h"
#include "viewer/window/testing/remote_screen_rig.h"
#include "viewer/window/testing/window_rig.h"
#include "viewer/window/toolbar_panel_model.h"
#include "viewer/window/windows_panel_model.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <zlib.h>

#include <memory>

using namespace ryn;
using State = StreamClient::State;

namespace {

// Upper bound for each wait. QTRY macros stop as soon as the value matches, so the bound only
// costs time when a check fails.
constexpr int waitMs = 20000;


// `running` and `installed` applications named "App <n>".
QByteArray roster(int running, int installed)
{
    // Running IDs are app<n>.desktop and installed IDs are inst<n>.desktop, while names repeat
    // across both lists. roster(2, 3) gives App 0 and App 1 running, and App 0 to App 2 installed.
    AppRoster::Roster list;
    for (int i = 0; i < running; ++i)
        list.running.push_back(test::appEntry(QStringLiteral("app%1.desktop").arg(i), QStringLiteral("App %1").arg(i)));
    for (int i = 0; i < installed; ++i)
        list.installed.push_back(test::appEntry(QStringLiteral("inst%1.desktop").arg(i), QStringLiteral("App %1").arg(i)));
    return AppRoster::encodeRoster(list);
}

void bigEndian32(QByteArray& out, quint32 value)
{
    // Writes the most significant byte first, as PNG lengths, sizes and CRCs need: 0x01020304
    // becomes 01 02 03 04.
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

void chunk(QByteArray& png, const char* type, const QByteArray& data)
{
    // Lays out one chunk as the data length, then the type and data, then the zlib CRC-32 of type
    // and data together. An IEND chunk with empty data is twelve bytes.
    bigEndian32(png, quint32(data.size()));
    QByteArray typed(type);
    typed.append(data);
    png.append(typed);
    // The CRC starts from 0 and leaves out the length field, which is why it runs over typed only.
    bigEndian32(png, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
}

// A PNG whose header claims a picture of that size, with a few bytes of picture data.
QString claimedPng(quint32 width, quint32 height)
{
    // The PNG signature must come first, or a decoder rejects the bytes before reading any chunk.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    // Width and height come straight from the caller, so the header can claim 60000 by 60000 while
    // the data holds only 64 zero bytes.
    bigEndian32(header, width);
    bigEndian32(header, height);
    header.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    chunk(png, "IHDR", header);
    // qCompress puts a four-byte length before its zlib stream, and mid(4) drops it so IDAT holds
    // the bare stream.
    chunk(png, "IDAT", qCompress(QByteArray(64, 0)).mid(4));
    chunk(png, "IEND", {});
    return QString::fromLatin1(png.toBase64());
}

} // namespace

class PanelModelsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RemoteScreenRig> rig_;

    // Starts the rig under the name "connected" and waits for the client to reach the connected
    // state before handing back the window model.
    RemoteScreenModel& connected()
    {
        rig_->start(QStringLiteral("connected"));
        // QTRY macros return from the enclosing function on failure. The lambda gives them a void
        // function to return from, since this one returns a reference.
        [this] { QTRY_COMPARE_WITH_TIMEOUT(rig_->client().state(), State::connected, waitMs); }();
        return rig_->screen();
    }

    template <typename Panel>
    std::unique_ptr<Panel> panel()
    {
        // Each panel has no parent and is owned by the returned pointer. setScreen attaches it,
        // which runs its attach hook.
        auto made = std::make_unique<Panel>();
        made->setScreen(&rig_->screen());
        return made;
    }

    // Expected texts are looked up in the rig's localisation directly, so a panel that picks the
    // wrong text still fails the comparison.
    QString t(const QString& key) const { return rig_->world().l10n().t(key); }
    QString format(const QString& key, const QString& argument) const
    {
        return rig_->world().l10n().format(key, argument);
    }

    // The payloads of that type the host got, once `count` of them are there.
    QList<QByteArray> awaitPayloads(StreamMessage::Type type, qsizetype count)
    {
        // Waits for exactly count payloads. If more arrive, the values never match and the wait
        // fails at the timeout.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(rig_->host()->payloadsOf(type).size(), count, waitMs); }();
        return rig_->host()->payloadsOf(type);
    }

private slots:
    // Runs once for the whole test case. If the window rig cannot start, every test is void.
    void initTestCase() { QVERIFY(test::WindowRig::start()); }
    // QTest calls init and cleanup around every test function and every data row. No session,
    // notice or sent payload carries over between them.
    void init() { rig_ = std::make_unique<test::RemoteScreenRig>(); }
    void cleanup() { rig_.reset(); }

    // The frame's title, width and size figure for each kind, and whether its content scrolls.
    void frameFigures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("running");
        QTest::addColumn<int>("installed");
        QTest::addColumn<bool>("xemDaCai");
        QTest::addColumn<int>("displays");
        QTest::addColumn<QString>("titleKey");
        QTest::addColumn<int>("width");
        QTest::addColumn<qint64>("figure");
        // 8 running applications give 10 and 9 give 11, the first figure that scrolls.
        QTest::newRow("8 running") << "ungDung" << 8 << 0 << false << 1 << "screen.apps.title" << 340 << 10LL;
        QTest::newRow("9 running") << "ungDung" << 9 << 0 << false << 1 << "screen.apps.title" << 340 << 11LL;
        // Two hundred installed applications shown in full still give only 62.
        QTest::newRow("200 installed") << "ungDung" << 2 << 200 << true << 1 << "screen.apps.title" << 340 << 62LL;
        // One display gives 9, two give 12 and a million give 1000010. The figure goes on counting
        // past the 64 rows the picture panel stops at.
        QTest::newRow("1 display") << "hinhAnh" << 0 << 0 << false << 1 << "screen.view" << 290 << 9LL;
        QTest::newRow("2 displays") << "hinhAnh" << 0 << 0 << false << 2 << "screen.view" << 290 << 12LL;
        QTest::newRow("a million displays")
            << "hinhAnh" << 0 << 0 << false << 1000000 << "screen.view" << 290 << 1000010LL;
        QTest::newRow("windows") << "xepCuaSo" << 0 << 0 << false << 1 << "screen.win.snap" << 256 << 3LL;
        QTest::newRow("more") << "them" << 0 << 0 << false << 1 << "screen.more" << 290 << 3LL;
        // Group kinds carry the "phimTat:" prefix, and their title is the group's own title key.
        QTest::newRow("screen group") << "phimTat:sc.group.screen" << 0 << 0 << false << 1 << "sc.group.screen" << 280
                                      << 3LL;
        QTest::newRow("find group") << "phimTat:sc.group.find" << 0 << 0 << false << 1 << "sc.group.find" << 280
                                    << 2LL;
    }

    void frameFigures()
    {
        QFETCH(QString, kind);
        QFETCH(int, running);
        QFETCH(int, installed);
        QFETCH(bool, xemDaCai);
        QFETCH(int, displays);
        QFETCH(QString, titleKey);
        QFETCH(int, width);
        QFETCH(qint64, figure);
        RemoteScreenModel& screen = connected();
        // The list and the hello are sent before the frame exists. The two waits make sure the
        // client holds both, so the frame reads settled counts.
        rig_->sendAppList(QString::fromUtf8(roster(running, installed)));
        rig_->sendHello(QStringLiteral(R"({"w":1280,"h":800,"displays":%1})").arg(displays));
        QTRY_COMPARE_WITH_TIMEOUT(rig_->client().displayCount(), qint64(displays), waitMs);
        // Only the running count is waited on, because installed applications arrive in the same
        // list message.
        QTRY_COMPARE_WITH_TIMEOUT(int(rig_->client().apps().size()), running, waitMs);
        const auto frame = panel<ToolbarPanelModel>();
        // The frame takes its kind from the window model, so the panel is opened through the
        // model.
        screen.togglePanel(kind, false);
        frame->setXemDaCai(xemDaCai);
        QCOMPARE(frame->title(), t(titleKey));
        QCOMPARE(frame->panelWidth(), width);
        QCOMPARE(frame->rowCount(), figure);
        // Scrolling follows the figure: 11 rows or more scroll, which puts the 8-running and
        // 9-running rows on either side of the edge.
        QCOMPARE(frame->scrolls(), figure >= 11);
    }

    // A group hidden while its panel is open leaves an empty panel under the general title.
    void hiddenGroupFallsBack()
    {
        RemoteScreenModel& screen = connected();
        const auto frame = panel<ToolbarPanelModel>();
        const auto shortcuts = panel<ShortcutsPanelModel>();
        // The shortcuts panel is told its group by title key, while the frame learns the open kind
        // from the window model.
        shortcuts->setTitleKey(QStringLiteral("sc.group.find"));
        screen.togglePanel(QStringLiteral("phimTat:sc.group.find"), false);
        QCOMPARE(shortcuts->tiles().size(), 4);
        QList<ShortcutGroup> groups = ShortcutGroup::all();
        // Drops the group at index 1 of the catalogue, which the checks below treat as the open
        // find group.
        groups.removeAt(1);
        rig_->groups().setGroups(groups);
        // With its group gone, the frame falls back to the general shortcuts title with zero rows
        // and no scrolling, and the group panel lists nothing.
        QCOMPARE(frame->title(), t(QStringLiteral("screen.shortcuts")));
        QCOMPARE(frame->rowCount(), 0);
        QVERIFY(!frame->scrolls());
        QVERIFY(shortcuts->tiles().isEmpty());
        // The frame still follows the model when another kind is opened after the group vanished.
        screen.togglePanel(QStringLiteral("ungDung"), false);
        QCOMPARE(frame->kind(), QStringLiteral("ungDung"));
    }

    // Every tile snaps to its own position in one compact object of exactly two keys, and says
    // so with its own title.
    void snapTiles()
    {
        RemoteScreenModel& screen = connected();
        test::NoticeLog notices(screen);
        const auto windows = panel<WindowsPanelModel>();
        const QList<WindowsPanelModel::SnapTarget>& targets = WindowsPanelModel::snapTargets();
        // The ten targets are sent in order, so payload i and notice i belong to target i.
        QCOMPARE(targets.size(), 10);
        for (const WindowsPanelModel::SnapTarget& target : targets)
            windows->snapWindow(target.key, target.nhan);
        const QList<QByteArray> sent = awaitPayloads(StreamMessage::windowCommand, 10);
        for (int i = 0; i < 10; ++i) {
            // Any space would mean the JSON was not written in compact form.
            QVERIFY(!sent.at(i).contains(' '));
            const QJsonObject command = QJsonDocument::fromJson(sent.at(i)).object();
            // QJsonObject equality fails on any extra key, which is what holds the object to
            // exactly two keys.
            QCOMPARE(command, (QJsonObject{{"cmd", "snap"}, {"to", targets.at(i).key}}));
            // Each notice puts the tile's translated label into the done format.
            QCOMPARE(notices.shown.at(i), format(QStringLiteral("screen.win.done"), t(targets.at(i).nhan)));
        }
    }

    // Each verb is one compact {"cmd","id"} object with its notice.
    void appCommands_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("notice");
        // The notice column is "form:key". With format, the application name goes into the text;
        // with named, a space and the name follow the text; with key, the text stands alone.
        QTest::newRow("capture") << "capture" << "format:screen.onlyShow";
        QTest::newRow("focus") << "focus" << "format:screen.switchTo";
        QTest::newRow("quit") << "quit" << "named:screen.close";
        QTest::newRow("launch") << "launch" << "named:screen.openApp";
        QTest::newRow("captureAll") << "captureAll" << "key:screen.showAll";
    }

    void appCommands()
    {
        QFETCH(QString, verb);
        QFETCH(QString, notice);
        RemoteScreenModel& screen = connected();
        test::NoticeLog notices(screen);
        const auto apps = panel<AppsPanelModel>();
        const QString id = QStringLiteral("org.gnome.Notes.desktop");
        const QString name = QStringLiteral("Notes");
        // captureAll goes through showWholeScreen, which takes no application.
        if (verb == u"captureAll")
            apps->showWholeScreen();
        else
            apps->command(verb, id, name);
        const QList<QByteArray> sent = awaitPayloads(StreamMessage::appCommand, 1);
        QCOMPARE(QJsonDocument::fromJson(sent.first()).object(),
                 (QJsonObject{{"cmd", verb}, {"id", verb == u"captureAll" ? QString() : id}}));
        // "format:screen.onlyShow" splits into format, the text before the first colon, and
        // screen.onlyShow, everything after it.
        const auto [form, key] = std::pair(notice.section(':', 0, 0), notice.section(':', 1));
        const QString expected = form == u"format" ? format(key, name)
            : form == u"named"                     ? t(key) + QStringLiteral(" ") + name
                                                   : t(key);
        QCOMPARE(notices.shown, QStringList{expected});
        // The test expects an unknown verb to send nothing. The 200 ms wait gives a stray payload
        // time to arrive before the count is checked again.
        apps->command(QStringLiteral("erase"), id, name);
        QTest::qWait(200);
        QCOMPARE(rig_->host()->payloadsOf(StreamMessage::appCommand).size(), 1);
    }

    void appStateKey_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("key");
        // Rows show the order of choice: focus wins over hidden, hidden wins over active, and with
        // none of the three there is no key, read as empty through value_or.
        QTest::newRow("alone over all") << true << true << true << "screen.apps.state.alone";
        QTest::newRow("hidden over front") << false << true << true << "screen.apps.state.hidden";
        QTest::newRow("front") << false << false << true << "screen.apps.state.front";
        QTest::newRow("none") << false << false << false << "";
    }

    void appStateKey()
    {
        QFETCH(bool, focused);
        QFETCH(bool, hidden);
        QFETCH(bool, active);
        QFETCH(QString, key);
        const AppRoster::Entry entry = test::appEntry(QStringLiteral("a.desktop"), QStringLiteral("A"), active, hidden);
        // Focus is given as the focused application's ID, and an empty ID matches no entry.
        QCOMPARE(AppsPanelModel::appStateKey(entry, focused ? QStringLiteral("a.desktop") : QString()).value_or(QString()),
                 key);
    }

    // Ten thousand applications each way: every running one is listed, 60 installed ones; a name
    // of many lines and many characters is one line, cut short.
    void largeLists()
    {
        connected();
        AppRoster::Roster list;
        // Running and installed IDs use different prefixes, so no entry is in both lists.
        for (int i = 0; i < 10000; ++i) {
            list.running.push_back(test::appEntry(QStringLiteral("r%1").arg(i), QStringLiteral("R %1").arg(i)));
            list.installed.push_back(test::appEntry(QStringLiteral("i%1").arg(i), QStringLiteral("I %1").arg(i)));
        }
        // The first running name holds a line feed, a CR LF pair and ten thousand x characters.
        list.running.front().name = QStringLiteral("Hai\ndòng\r\n") + QString(10000, QLatin1Char('x'));
        const auto apps = panel<AppsPanelModel>();
        rig_->sendAppList(QString::fromUtf8(AppRoster::encodeRoster(list)));
        QTRY_COMPARE_WITH_TIMEOUT(apps->runningCount(), 10000, waitMs);
        QCOMPARE(apps->installedCount(), 10000);
        QCOMPARE(apps->running()->rowCount(), 10000);
        // The installed list shows 60 rows however many there are, while installedCount still
        // reports all ten thousand.
        QCOMPARE(apps->installed()->rowCount(), 60);
        const QString first = apps->running()->index(0).data(AppListModel::nameRole).toString();
        // Each line break, with CR LF counting as one, becomes a single space before the run of x.
        QVERIFY(first.startsWith(QStringLiteral("Hai dòng x")));
        QVERIFY(!first.contains(QLatin1Char('\n')));
        QVERIFY(first.size() <= AppListModel::longestName);
    }

    // Only strict base64 of a PNG image of a sane size makes an icon, never bigger than 256 a side.
    void icons_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("size");
        QTest::newRow("small") << test::pngIcon(QSize(32, 32)) << QSize(32, 32);
        // Icons keep their size up to 256 a side. 512 by 256 scales to 256 by 128, keeping the
        // two-to-one shape.
        QTest::newRow("large, scaled") << test::pngIcon(QSize(512, 256)) << QSize(256, 128);
        // Every refused input gives a null image: text outside base64, a non-Latin-1 character,
        // base64 of non-PNG bytes, nothing at all, a header claiming 60000 by 60000, or a cut-off
        // icon.
        QTest::newRow("not base64") << QStringLiteral("@@not base64@@") << QSize();
        QTest::newRow("not latin") << QStringLiteral("iVBORw0KGgoĐ") << QSize();
        QTest::newRow("not png") << QString::fromLatin1(QByteArray("GIF89a just text").toBase64()) << QSize();
        QTest::newRow("empty") << QString() << QSize();
        // claimedPng writes a well-formed header and a small IDAT, so only the claimed size can
        // cause the refusal.
        QTest::newRow("gigapixels") << claimedPng(60000, 60000) << QSize();
        QTest::newRow("truncated") << test::pngIcon(QSize(32, 32)).left(40) << QSize();
    }

    void icons()
    {
        QFETCH(QString, text);
        QFETCH(QSize, size);
        const QImage image = AppIconProvider::decode(text);
        // A null QImage reports QSize(0, 0), so an invalid expected size is compared as that.
        QCOMPARE(image.size(), size.isValid() ? size : QSize(0, 0));
        if (!text.isEmpty()) {
            AppIconProvider provider;
            const QString source = AppIconProvider::source(text);
            QSize got;
            // The provider is asked with the text after the last slash of source.
            const QImage provided = provider.requestImage(source.section('/', -1), &got, QSize(44, 44));
            // The provider returns a one-by-one image exactly when decoding fails.
            QCOMPARE(provided.size() == QSize(1, 1), image.isNull());
            // Whatever the icon, the reported size stays within the requested 44 by 44.
            QVERIFY(got.width() <= 44 && got.height() <= 44);
        }
    }

    // Any display index goes as one byte of 0 to 15; the rows stop at 64.
    void displays_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("byte");
        // Indices are clamped to 0..15: 16 and 19 send 15, -3 sends 0, and in-range values go
        // unchanged.
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("15") << 15 << 15;
        QTest::newRow("16") << 16 << 15;
        QTest::newRow("19") << 19 << 15;
        QTest::newRow("-3") << -3 << 0;
    }

    void displays()
    {
        QFETCH(int, index);
        QFETCH(int, byte);
        connected();
        test::NoticeLog notices(rig_->screen());
        // With a million displays the rows stop at 64, and the current display is taken from the
        // hello.
        rig_->sendHello(QStringLiteral(R"({"w":1280,"h":800,"displays":1000000,"current":1})"));
        QTRY_COMPARE_WITH_TIMEOUT(rig_->client().displayCount(), 1000000LL, waitMs);
        const auto picture = panel<PicturePanelModel>();
        QCOMPARE(picture->displayRows(), 64);
        QCOMPARE(picture->currentDisplay(), 1);
        picture->selectDisplay(index);
        // The payload is exactly one byte: the clamped index.
        QCOMPARE(awaitPayloads(StreamMessage::selectDisplay, 1).first(), QByteArray(1, char(byte)));
        // Choosing a display shows no notice.
        QVERIFY(notices.shown.isEmpty());
    }

    // One display: no display rows.
    void singleDisplay()
    {
        connected();
        // Right after connecting, with no hello sent by the test, the panel offers no display
        // rows.
        QCOMPARE(panel<PicturePanelModel>()->displayRows(), 0);
    }

    // Quality and fit are stored, even when already chosen, and said; a key frame is one empty
    // request.
    void qualityFitAndKeyFrame()
    {
        RemoteScreenModel& screen = connected();
        test::NoticeLog notices(screen);
        const auto picture = panel<PicturePanelModel>();
        QCOMPARE(picture->qualityMode(), QStringLiteral("high"));
        QCOMPARE(screen.kieuVuaKhung(), QStringLiteral("vuaKhung"));
        // Profiles sent at session start are counted first, so only the two chosen here are
        // awaited.
        const qsizetype profiles = rig_->host()->payloadsOf(StreamMessage::linkProfile).size();
        // Choosing high while high is already set still sends a profile and shows a notice.
        picture->chooseQuality(QStringLiteral("high"));
        picture->chooseQuality(QStringLiteral("saver"));
        awaitPayloads(StreamMessage::linkProfile, profiles + 2);
        QCOMPARE(picture->qualityMode(), QStringLiteral("saver"));
        picture->chooseFit(QStringLiteral("vuaBeNgang"));
        QCOMPARE(screen.kieuVuaKhung(), QStringLiteral("vuaBeNgang"));
        const qsizetype keyFrames = rig_->host()->payloadsOf(StreamMessage::requestIDR).size();
        picture->requestKeyframe();
        // The key-frame request carries an empty payload.
        QCOMPARE(awaitPayloads(StreamMessage::requestIDR, keyFrames + 1).last(), QByteArray());
        // The notices come in order: two quality notices, the fit-width text, then the refreshing
        // text from the key-frame request.
        QCOMPARE(notices.shown,
                 (QStringList{format(QStringLiteral("screen.quality.done"), t(QStringLiteral("quality.high"))),
                              format(QStringLiteral("screen.quality.done"), t(QStringLiteral("quality.saver"))),
                              t(QStringLiteral("screen.fit.width")), t(QStringLiteral("screen.refreshing"))}));
    }

    // Refreshing a live session asks for a picture; a session that is down is dialled again.
    void refresh()
    {
        RemoteScreenModel& screen = connected();
        test::NoticeLog notices(screen);
        const auto picture = panel<PicturePanelModel>();
        // On a live session, refreshing asks for a picture and shows the refreshing notice.
        picture->refreshPicture();
        QCOMPARE(notices.shown.last(), t(QStringLiteral("screen.refreshing")));
        // A sealed kicked message from the host drives the client to the failed state.
        rig_->host()->sendSealed(StreamMessage::kicked, "chu-may-ngat");
        QTRY_COMPARE_WITH_TIMEOUT(rig_->client().state(), State::failed, waitMs);
        // Counting viewers first lets the check see the one new dial that refreshing a down
        // session makes.
        const qsizetype viewers = rig_->host()->viewers().size();
        picture->refreshPicture();
        QCOMPARE(notices.shown.last(), t(QStringLiteral("screen.reconnecting")));
        QTRY_COMPARE_WITH_TIMEOUT(rig_->host()->viewers().size(), viewers + 1, waitMs);
    }

    // The cursor switch stores the choice first, then sends the client's own profile: only
    // "localCursor" changes, flipping with each click; the notice is the same both ways.
    void otherCursor()
    {
        RemoteScreenModel& screen = connected();
        QVERIFY(!screen.conTroMayKia());
        const auto more = panel<MorePanelModel>();
        // The profiles of the session's start are in before the marker.
        rig_->client().input().sendLinkProfile();
        // The marker leaves after the profile on the same queue. Once it arrives every earlier
        // profile has too, and last() is the client's current profile.
        rig_->client().input().sendNow(input::TypedText{QStringLiteral("mark")});
        QTRY_COMPARE_WITH_TIMEOUT(rig_->host()->payloadsOf(StreamMessage::text).size(), 1, waitMs);
        const qsizetype before = rig_->host()->payloadsOf(StreamMessage::linkProfile).size();
        // This baseline is what every later profile must equal, apart from localCursor.
        const QJsonObject own = QJsonDocument::fromJson(rig_->host()->payloadsOf(StreamMessage::linkProfile).last()).object();
        for (int click = 1; click <= 2; ++click) {
            more->toggleOtherCursor();
            // Click 1 shows the other machine's cursor and click 2 hides it again.
            const bool shown = click == 1;
            QCOMPARE(screen.conTroMayKia(), shown);
            QCOMPARE(screen.notice(), t(QStringLiteral("screen.otherCursor")));
            // The stored default holds the shown choice itself.
            QCOMPARE(rig_->world().defaults().boolValue(ViewerLinkProfile::localCursorKey), shown);
            const QJsonObject sent =
                QJsonDocument::fromJson(awaitPayloads(StreamMessage::linkProfile, before + click).last()).object();
            QJsonObject expected = own;
            // localCursor is the inverse of the shown choice: showing the other cursor sends
            // false.
            expected.insert(QStringLiteral("localCursor"), !shown);
            QCOMPARE(sent, expected);
        }
    }

    // A tile with an action sends its name only; any other presses its keys, with the modifiers
    // put back after. The notice says the action was sent, or which chord was pressed, or that the
    // host cannot do it.
    void shortcuts_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("notice");
        // Action rows send only the action name and no key events. An unavailable shortcut still
        // sends its name but shows the unavailable notice.
        QTest::newRow("action") << "sc.group.screen" << "sc.minimise" << QStringList() << "minimise" << "screen.sent";
        QTest::newRow("unavailable") << "sc.group.screen" << "sc.missionControl" << QStringList() << "missionControl"
                                     << "screen.unavailable";
        QTest::newRow("tiles through the host") << "sc.group.window" << "sc.tileLeft" << QStringList() << "tileLeft"
                                                << "screen.sent";
        // "mods N" sets modifier bits (4 is control and 1 is command, per MacShortcut). "key K 1"
        // and "key K 0" press and release, and modifiers go back to 0 after.
        QTest::newRow("copy") << "sc.group.edit" << "sc.copy"
                              << QStringList{"mods 4", "key 8 1", "key 8 0", "mods 0"} << "" << "screen.pressed";
        // Key code 0 is still pressed, not treated as no key.
        QTest::newRow("select all is key 0") << "sc.group.edit" << "sc.selectAll"
                                             << QStringList{"mods 4", "key 0 1", "key 0 0", "mods 0"} << ""
                                             << "screen.pressed";
        // With no modifiers there are no mods events, only the press and the release.
        QTest::newRow("no modifiers") << "sc.group.screen" << "sc.fullscreen" << QStringList{"key 103 1", "key 103 0"}
                                      << "" << "screen.pressed";
        QTest::newRow("a chord the window manager may ignore") << "sc.group.window" << "sc.tileRestore"
                                                               << QStringList{"mods 1", "key 125 1", "key 125 0", "mods 0"}
                                                               << "" << "screen.pressed";
    }

    void shortcuts()
    {
        QFETCH(QString, group);
        QFETCH(QString, name);
        QFETCH(QStringList, events);
        QFETCH(QString, action);
        QFETCH(QString, notice);
        RemoteScreenModel& screen = connected();
        test::NoticeLog notices(screen);
        const auto panelModel = panel<ShortcutsPanelModel>();
        panelModel->setTitleKey(group);
        const QVariantList tiles = panelModel->tiles();
        int index = -1;
        // Finds the tile by its name key. The last match wins, and -1 stays when none matches.
        for (int i = 0; i < tiles.size(); ++i) {
            if (tiles.at(i).toMap().value(QStringLiteral("nameKey")) == name)
                index = i;
        }
        QVERIFY(index >= 0);
        // Events before the press are counted, so only this press's events are compared.
        const qsizetype before = test::ReceivedInput::events(*rig_->host()).size();
        panelModel->sendShortcut(index);
        // The press flushes its own batch; the marker leaves after it on the same queue.
        rig_->client().input().sendNow(input::TypedText{QStringLiteral("end")});
        QTRY_VERIFY_WITH_TIMEOUT(test::ReceivedInput::events(*rig_->host()).contains(QStringLiteral("text end")), waitMs);
        QStringList got = test::ReceivedInput::events(*rig_->host()).mid(before);
        // Drops the marker's own text event, leaving only the shortcut's events.
        got.removeLast();
        QCOMPARE(got, events);
        const QList<QByteArray> actions = rig_->host()->payloadsOf(StreamMessage::action);
        // Key rows must send no action payload.
        QCOMPARE(actions, action.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{action.toUtf8()});
        const QString chord = tiles.at(index).toMap().value(QStringLiteral("combo")).toString();
        // A pressed notice names the chord shown on the tile and the label. The other notices
        // format the label alone.
        const QString expected = notice == u"screen.pressed"
                                     ? UserText(notice, QStringList{chord, t(name)}).in(rig_->world().l10n())
                                     : format(notice, t(name));
        QCOMPARE(notices.shown, QStringList{expected});
    }
};

// Builds a main that runs the test with a Qt application object. The moc include is needed because
// the Q_OBJECT test class lives in this file.
QTEST_MAIN(PanelModelsTest)
#include "panel_models_test.moc"
