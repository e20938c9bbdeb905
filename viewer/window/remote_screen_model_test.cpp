/*
 * Tests RemoteScreenModel through a RemoteScreenRig, which starts a client in a named state
 * against a test host and exposes the book, preferences, defaults and file chooser for checks.
 * WindowRig starts once for the whole case, and each test gets a fresh rig in init, dropped again
 * in cleanup. The tests cover notice timing and the status box around connection changes. They
 * also cover waking through a substituted sender, the wake offer following the book, and file
 * sending with its notices. Panel toggling, the choices shared across windows, the cursor flag
 * from the settings, one-line names and asking for applications complete the set.
 */
#include "viewer/window/remote_screen_model.h"

#include "base/testing/temporary_stream_log.h"
#include "power/wake_on_lan.h"
#include "protocol/store/device_book.h"
#include "viewer/client/stream_client.h"
#include "viewer/client/video_display_layer.h"
#include "viewer/window/remote_screen_preferences.h"
#include "viewer/window/testing/notice_log.h"
#include "viewer/window/testing/remote_screen_rig.h"
#include "viewer/window/testing/window_rig.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ryn;
using State = StreamClient::State;

namespace {

// An upper bound for waiting on the session and on timers; a passing check returns as soon as its
// condition holds.
constexpr int waitMs = 20000;


} // namespace

class RemoteScreenModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RemoteScreenRig> rig_;

    // Starts the rig in the named state and returns its window model; connecting and connected are
    // reached later, so callers wait on stateName.
    RemoteScreenModel& start(const QString& state)
    {
        rig_->start(state);
        return rig_->screen();
    }

    // Uses the same L10n as the model, so expected texts follow the current language.
    QString t(const QString& key) const { return rig_->world().l10n().t(key); }
    QString format(const QString& key, const QString& argument) const
    {
        return rig_->world().l10n().format(key, argument);
    }

    // A saved machine in the book with the addresses the host told.
    void saveMachine(const QString& mac, const QString& lan)
    {
        // Adds the machine, then records the MAC and LAN address the host reported under the same
        // ID, which is the entry updateCanWake looks up.
        QVERIFY(rig_->book().add(QStringLiteral("Máy thử"), QStringLiteral("123456782"), QStringLiteral("424242")));
        rig_->book().updateWakeInfo(mac, lan, 0, QStringLiteral("123456782"));
    }

private slots:
    void initTestCase() { QVERIFY(test::WindowRig::start()); }
    // A new rig per test keeps notices, timers and book entries from carrying over between tests.
    void init() { rig_ = std::make_unique<test::RemoteScreenRig>(); }
    void cleanup() { rig_.reset(); }

    // A newer notice replaces an older one at once and keeps its full time; the older one's timer
    // leaves it alone.
    void newerNoticeKeepsItsTime()
    {
        RemoteScreenModel& model = start(QStringLiteral("idle"));
        const auto noticeTime = rig_->context().times.notice;
        QElapsedTimer clock;
        clock.start();
        model.showNotice(QStringLiteral("một"));
        // Half the notice time later the second text replaces the first, so the first timer fires
        // while the second still shows.
        QTest::qWait(int(noticeTime.count() / 2));
        model.showNotice(QStringLiteral("hai"));
        const qint64 secondAt = clock.elapsed();
        QCOMPARE(model.notice(), QStringLiteral("hai"));
        // Now past the first timer's end: an empty notice here would mean the older timer removed
        // the newer text.
        QTest::qWait(int(noticeTime.count() / 2) + 50);
        QCOMPARE(model.notice(), QStringLiteral("hai"));
        QTRY_VERIFY_WITH_TIMEOUT(model.notice().isEmpty(), waitMs);
        // The second text lasts its whole time, measured from when it was shown.
        QVERIFY(clock.elapsed() - secondAt >= noticeTime.count());
    }

    // The same text shown twice goes when the first showing's time is up.
    void repeatedNoticeGoesWithTheFirst()
    {
        RemoteScreenModel& model = start(QStringLiteral("idle"));
        const auto noticeTime = rig_->context().times.notice;
        QElapsedTimer clock;
        clock.start();
        model.showNotice(QStringLiteral("giống nhau"));
        // Two thirds in, so the first timer ends well before a second full notice time would.
        QTest::qWait(int(noticeTime.count() * 2 / 3));
        model.showNotice(QStringLiteral("giống nhau"));
        QTRY_VERIFY_WITH_TIMEOUT(model.notice().isEmpty(), waitMs);
        // Cleared before 5/3 of the notice time means the first showing's timer at 1 cleared it,
        // not the repeat's at 2/3 + 1 = 5/3.
        QVERIFY(clock.elapsed() < noticeTime.count() * 5 / 3);
        // showSent wraps the text in the screen.sent format.
        model.showSent(QStringLiteral("abc"));
        QCOMPARE(model.notice(), format(QStringLiteral("screen.sent"), QStringLiteral("abc")));
    }

    // The status box shows while the client is not connected and no picture came for the pause;
    // at once for a client that has shown none.
    void statusBox_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("shown");
        // Idle and failed clients have never shown a picture, so the box shows at once; connected
        // never shows it.
        QTest::newRow("idle") << "idle" << true;
        QTest::newRow("connecting") << "connecting" << true;
        QTest::newRow("connected") << "connected" << false;
        QTest::newRow("failed") << "failed" << true;
    }

    void statusBox()
    {
        QFETCH(QString, state);
        QFETCH(bool, shown);
        RemoteScreenModel& model = start(state);
        // These two states are reached only after the session sets up, so the test waits for them
        // before comparing.
        if (state == QStringLiteral("connecting") || state == QStringLiteral("connected"))
            QTRY_COMPARE_WITH_TIMEOUT(model.stateName(), state, waitMs);
        QCOMPARE(model.stateName(), state);
        QCOMPARE(model.statusBoxShown(), shown);
    }

    // A session lost right after a picture keeps the picture without the box; the box comes by
    // itself once the pause has passed without pictures, and goes when the session is back.
    void statusBoxAfterThePause()
    {
        RemoteScreenModel& model = start(QStringLiteral("connected"));
        QTRY_COMPARE_WITH_TIMEOUT(model.stateName(), QStringLiteral("connected"), waitMs);
        StreamClient& client = rig_->client();
        // Marks a picture as just shown, so the pause starts now and the box stays hidden when the
        // session fails.
        client.frameShown();
        QVERIFY(client.lastFrameAt() > 0);
        // Closing the host's latest connection makes the client fail.
        rig_->host()->closeLatest();
        QTRY_COMPARE_WITH_TIMEOUT(model.stateName(), QStringLiteral("failed"), waitMs);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!model.statusBoxShown());
        // Nothing else happens from here on: only statusTimer_ can check again, so the signal
        // arriving shows the timer was armed for the pause.
        QSignalSpy appeared(&model, &RemoteScreenModel::statusBoxShownChanged);
        QVERIFY(appeared.wait(waitMs));
        QVERIFY(model.statusBoxShown());
        // Once the client is connected again the box is hidden.
        QTRY_COMPARE_WITH_TIMEOUT(model.stateName(), QStringLiteral("connected"), waitMs);
        QVERIFY(!model.statusBoxShown());
        // Disconnecting resets lastFrameAt to 0, so the pause counts as passed and the box shows
        // at once, with no wait.
        client.disconnect();
        QCOMPARE(client.lastFrameAt(), 0.0);
        QVERIFY(model.statusBoxShown());
    }

    // Waking sends through the book and tells by the count whether anything went.
    void wake_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<bool>("senderWorks");
        QTest::addColumn<int>("datagrams");
        // A full MAC gives four datagrams, one of them to the saved LAN address on port 9; a short
        // MAC, or a sender that fails every send, gives none.
        QTest::newRow("sent") << "aa:bb:cc:dd:ee:ff" << true << 4;
        QTest::newRow("bad MAC") << "aa:bb:cc" << true << 0;
        QTest::newRow("every send failed") << "aa:bb:cc:dd:ee:ff" << false << 0;
    }

    void wake()
    {
        QFETCH(QString, mac);
        QFETCH(bool, senderWorks);
        QFETCH(int, datagrams);
        RemoteScreenModel& model = start(QStringLiteral("idle"));
        saveMachine(mac, QStringLiteral("192.0.2.77"));
        QStringList sent;
        // Stands in for the network send: each packet of packetSize goes into the list as
        // target:port, and the sender's bool is what WakeOnLAN::send sees.
        rig_->setWakeSender([&](QStringView to, const QStringList& extra) {
            return WakeOnLAN::send(to, extra, {}, [&](const QString& target, quint16 port, const QByteArray& packet) {
                if (senderWorks && packet.size() == WakeOnLAN::packetSize)
                    sent << target + QLatin1Char(':') + QString::number(port);
                return senderWorks;
            });
        });
        model.wake();
        QCOMPARE(sent.size(), datagrams);
        if (datagrams > 0) {
            QVERIFY(sent.contains(QStringLiteral("192.0.2.77:9")));
            QCOMPARE(model.notice(), t(QStringLiteral("screen.wake.sent")));
        } else {
            // On failure the notice names the machine as saved, and the stream log records the
            // same name.
            QCOMPARE(model.notice(), format(QStringLiteral("remote.wake.failed"), QStringLiteral("Máy thử")));
            QVERIFY(test::TemporaryStreamLog::contents().contains(QStringLiteral("đánh thức Máy thử: không gửi được")));
        }
    }

    // The wake offer follows what the book learns of the machine.
    void wakeOfferFollowsTheBook()
    {
        // The first local interface's address is saved so the machine counts as wakeable; an
        // address off those networks later takes the offer away.
        const QList<WakeOnLAN::Interface> interfaces = WakeOnLAN::interfaces();
        if (interfaces.isEmpty())
            QSKIP("this machine has no local network to wake a machine on");
        RemoteScreenModel& model = start(QStringLiteral("idle"));
        QVERIFY(!model.canWake());
        QSignalSpy changed(&model, &RemoteScreenModel::canWakeChanged);
        saveMachine(QStringLiteral("aa:bb:cc:dd:ee:ff"), interfaces.first().ip);
        QVERIFY(model.canWake());
        // One change signal, from false to true, for the book update.
        QCOMPARE(changed.size(), 1);
        rig_->book().updateWakeInfo(QStringLiteral("aa:bb:cc:dd:ee:ff"), QStringLiteral("203.0.113.9"), 0,
                                    QStringLiteral("123456782"));
        QVERIFY(!model.canWake());
    }

    void sendFile_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("which");
        QTest::addColumn<QStringList>("noticeKeys");
        // "none" answers the chooser with no path, so nothing is sent and no notice shows.
        QTest::newRow("cancelled") << "connected" << "none" << QStringList{};
        QTest::newRow("a file") << "connected" << "file" << QStringList{"screen.file.sending", "screen.file.done"};
        QTest::newRow("not connected") << "idle" << "file" << QStringList{"screen.file.sending", "screen.file.fail"};
        // "gone" names a file that was never written, and "folder" names a directory, which cannot
        // be read as a file.
        QTest::newRow("gone") << "connected" << "gone" << QStringList{"screen.file.sending", "screen.file.fail"};
        QTest::newRow("unreadable") << "connected" << "folder" << QStringList{"screen.file.sending", "screen.file.fail"};
    }

    // The file question, then the notices of the sending; a file that cannot be read, on the way
    // or before, and a session that is not up, end in the failure notice.
    void sendFile()
    {
        QFETCH(QString, state);
        QFETCH(QString, which);
        QFETCH(QStringList, noticeKeys);
        RemoteScreenModel& model = start(state);
        if (state == QStringLiteral("connected"))
            QTRY_COMPARE_WITH_TIMEOUT(model.stateName(), state, waitMs);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("báo cáo.txt"));
        QFile out(file);
        // 100000 bytes, checked below against the sum of the fileData payloads the host received.
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(QByteArray(100000, 'x')) == 100000);
        out.close();
        QDir(folder.path()).mkdir(QStringLiteral("thư mục"));
        // Maps each row's "which" to the chooser's answer; a missing entry would answer no path,
        // like "none".
        const QHash<QString, std::optional<QString>> answers{
            {QStringLiteral("none"), std::nullopt},
            {QStringLiteral("file"), file},
            {QStringLiteral("gone"), folder.filePath(QStringLiteral("đã xoá.txt"))},
            {QStringLiteral("folder"), folder.filePath(QStringLiteral("thư mục"))},
        };
        rig_->files().answer = answers.value(which);
        test::NoticeLog notices(model);
        model.sendFile();
        // The chooser is asked exactly once, with the translated prompt.
        QCOMPARE(rig_->files().prompts, QStringList{t(QStringLiteral("screen.file.send"))});
        QTRY_COMPARE_WITH_TIMEOUT(notices.shown.size(), noticeKeys.size(), waitMs);
        // The expected name is the answer's file name, empty for "none".
        const QString name = QFileInfo(answers.value(which).value_or(QString())).fileName();
        for (qsizetype i = 0; i < noticeKeys.size(); ++i) {
            // Only the failure notice carries no file name.
            const QString expected = noticeKeys[i] == QStringLiteral("screen.file.fail")
                ? t(noticeKeys[i])
                : format(noticeKeys[i], name);
            QCOMPARE(notices.shown[i], expected);
        }
        if (which == QStringLiteral("file") && state == QStringLiteral("connected")) {
            // Waits for the end-of-file message before summing the pieces, so all data has
            // arrived.
            QTRY_COMPARE_WITH_TIMEOUT(rig_->host()->payloadsOf(StreamMessage::fileEnd).size(), qsizetype(1), waitMs);
            qsizetype received = 0;
            for (const QByteArray& piece : rig_->host()->payloadsOf(StreamMessage::fileData))
                received += piece.size();
            QVERIFY(received >= 100000);
        }
    }

    // Pressing a panel's button opens it, pressing it again closes it; another panel's button
    // replaces the open one.
    void panels()
    {
        RemoteScreenModel& model = start(QStringLiteral("idle"));
        QSignalSpy changed(&model, &RemoteScreenModel::bangDangMoChanged);
        model.togglePanel(QStringLiteral("xepCuaSo"), false);
        QCOMPARE(model.bangDangMo(), LoaiBang::of(LoaiBang::Case::xepCuaSo));
        // Pressing the open kind's button closes it.
        model.togglePanel(QStringLiteral("xepCuaSo"), true);
        QVERIFY(!model.bangDangMo());
        model.togglePanel(QStringLiteral("xepCuaSo"), false);
        model.togglePanel(QStringLiteral("hinhAnh"), false);
        QCOMPARE(model.bangDangMoKey(), QStringLiteral("hinhAnh"));
        // A shortcut panel's key carries its group after the colon, and different groups are
        // different panels.
        model.togglePanel(QStringLiteral("phimTat:sc.group.edit"), false);
        QCOMPARE(model.bangDangMo(), LoaiBang::phimTat(QStringLiteral("sc.group.edit")));
        QVERIFY(model.bangDangMo() != LoaiBang::phimTat(QStringLiteral("sc.group.find")));
        // An unknown key leaves the open panel as it was and emits nothing.
        model.togglePanel(QStringLiteral("no such panel"), false);
        QCOMPARE(model.bangDangMoKey(), QStringLiteral("phimTat:sc.group.edit"));
        model.closePanel();
        QVERIFY(!model.bangDangMo());
        // Six changes: open, close, open, replace, replace, close; the unknown key adds none.
        QCOMPARE(changed.size(), 6);
    }

    // The fit and the statistics label are one choice for every window, kept for the next.
    void sharedChoices()
    {
        RemoteScreenModel& first = start(QStringLiteral("idle"));
        // The defaults before any choice: the vuaKhung fit and the statistics label open.
        QCOMPARE(first.kieuVuaKhung(), QStringLiteral("vuaKhung"));
        QVERIFY(first.moThongTin());
        // A second window with its own client shares the same context, so it sees the first
        // window's choices.
        RemoteScreenModel second(std::shared_ptr<StreamClient>(StreamClient::create(
                                     rig_->world().services(StreamClient::Times()))),
                                 RemoteDevice{}, rig_->context());
        QSignalSpy fit(&second, &RemoteScreenModel::kieuVuaKhungChanged);
        QSignalSpy info(&second, &RemoteScreenModel::moThongTinChanged);
        first.setKieuVuaKhung(QStringLiteral("vuaBeNgang"));
        first.setMoThongTin(false);
        // An unknown fit is ignored, so the second window gets a single fit signal.
        first.setKieuVuaKhung(QStringLiteral("no such fit"));
        QCOMPARE(second.kieuVuaKhung(), QStringLiteral("vuaBeNgang"));
        QVERIFY(!second.moThongTin());
        QCOMPARE(fit.size(), 1);
        QCOMPARE(info.size(), 1);
        // The choices are also written to the defaults under the remote keys, where later windows
        // read them.
        QCOMPARE(rig_->world().defaults().string(QStringLiteral("ryndo.remote.fit")), QStringLiteral("vuaBeNgang"));
        QCOMPARE(rig_->world().defaults().boolValue(QStringLiteral("ryndo.remote.info"), true), false);
        // A stored value that names no fit reads back as vuaKhung.
        rig_->world().defaults().setValue(QStringLiteral("ryndo.remote.fit"), QStringLiteral("garbage"));
        QCOMPARE(rig_->preferences().kieuVuaKhung(), KieuVuaKhung::vuaKhung);
    }

    // The other machine's cursor starts as the settings have it.
    void otherCursorFromTheSettings()
    {
        rig_->start(QStringLiteral("idle"));
        QVERIFY(!rig_->screen().conTroMayKia());
        // The setting is read only when a model is made: the first window keeps false, while one
        // made after the change starts true.
        rig_->world().defaults().setValue(QStringLiteral("ryndo.hienConTroMayKia"), true);
        RemoteScreenModel model(std::shared_ptr<StreamClient>(StreamClient::create(
                                    rig_->world().services(StreamClient::Times()))),
                                RemoteDevice{}, rig_->context());
        QVERIFY(model.conTroMayKia());
    }

    // The title and the label show one line however the name was typed.
    void nameIsOneLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Mac mini nhà" << "Mac mini nhà";
        // Line breaks of any kind and runs of tabs or blanks each become one space, and the ends
        // are trimmed.
        QTest::newRow("line breaks") << "Máy\nở\r\nnhà\u2028bếp" << "Máy ở nhà bếp";
        QTest::newRow("tabs and blanks") << "  a\t\tb  " << "a b";
        // A long name is cut to longestName characters, the last of them an ellipsis.
        QTest::newRow("long") << QString(10000, QLatin1Char('x'))
                              << QString(RemoteScreenModel::longestName - 1, QLatin1Char('x')) + QChar(0x2026);
    }

    void nameIsOneLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        rig_->start(QStringLiteral("idle"));
        RemoteDevice device;
        device.name = name;
        RemoteScreenModel model(std::shared_ptr<StreamClient>(StreamClient::create(
                                    rig_->world().services(StreamClient::Times()))),
                                device, rig_->context());
        QCOMPARE(model.deviceName(), shown);
        // The title is the one-line name followed by the fixed suffix.
        QCOMPARE(model.windowTitle(), shown + QStringLiteral(" \u2014 Ryn"));
    }

    // Hovering over the applications button asks for the list at once.
    void requestApps()
    {
        RemoteScreenModel& model = start(QStringLiteral("connected"));
        QTRY_COMPARE_WITH_TIMEOUT(model.stateName(), QStringLiteral("connected"), waitMs);
        // The client asks once by itself as its session begins.
        QTRY_COMPARE_WITH_TIMEOUT(rig_->host()->payloadsOf(StreamMessage::requestApps).size(), qsizetype(1), waitMs);
        // An explicit ask adds a second request, whose payload is empty.
        model.requestApps();
        QTRY_COMPARE_WITH_TIMEOUT(rig_->host()->payloadsOf(StreamMessage::requestApps).size(), qsizetype(2), waitMs);
        QVERIFY(rig_->host()->payloadsOf(StreamMessage::requestApps).last().isEmpty());
    }
};

// Runs the test object under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(RemoteScreenModelTest)
#include "remote_screen_model_test.moc"
