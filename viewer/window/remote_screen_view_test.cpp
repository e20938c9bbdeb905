#include "base/testing/screenshot_languages.h"
#include "power/wake_on_lan.h"
#include "protocol/session/app_list.h"
#include "protocol/store/device_book.h"
#include "viewer/window/dialog_file_chooser.h"
#include "viewer/window/remote_screen_model.h"
#include "viewer/window/screen_window.h"
#include "viewer/window/shortcuts_panel_model.h"
#include "viewer/window/testing/app_entries.h"
#include "viewer/window/testing/screen_pixels.h"
#include "viewer/window/testing/window_rig.h"
#include "viewer/window/testing/window_test_main.h"
#include "viewer/window/toolbar_panel_model.h"
#include "viewer/window/virtual_keyboard_model.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>

using namespace ryn;
using State = StreamClient::State;

namespace {

constexpr int waitMs = 20000;

// Texts of the view that are cut off: wider than their box on one line without an ellipsis, or
// elided or cut to fewer lines, unless they begin as one of the texts that may be cut (a name of
// ten thousand characters).
QStringList clippedTexts(QQuickItem* item, const QStringList& mayBeCut)
{
    QStringList clipped;
    if (!item->isVisible() || item->opacity() == 0)
        return clipped;
    if (QString(item->metaObject()->className()).startsWith(QStringLiteral("QQuickText"))) {
        const QString text = item->property("text").toString();
        const bool elides = item->property("elide").toInt() != 0;
        const bool wraps = item->property("wrapMode").toInt() != 0;
        const bool allowed = std::any_of(mayBeCut.begin(), mayBeCut.end(), [&](const QString& cut) { return text.startsWith(cut); });
        if (!elides && !wraps && item->implicitWidth() > item->width() + 0.5)
            clipped << text;
        else if (item->property("truncated").toBool() && !allowed)
            clipped << text + QStringLiteral(" (cut short)");
    }
    for (QQuickItem* child : item->childItems())
        clipped << clippedTexts(child, mayBeCut);
    return clipped;
}

// The keys of the statistics' parts that show ("size", "linkNote", ...), in order.
QStringList shownStatsParts(QQuickItem* item)
{
    QStringList shown;
    if (!item->isVisible())
        return shown;
    if (item->objectName().startsWith(QStringLiteral("stats:")))
        shown << item->objectName().mid(6);
    for (QQuickItem* child : item->childItems())
        shown << shownStatsParts(child);
    return shown;
}

// The item of that name at or under `item`, by the items' own tree (a repeater's delegates are
// no QObject children of the window); none when there is none.
QQuickItem* itemNamed(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// The bar's controls (the statistics and each button) not whole inside the window's width, by
// name; a button narrower than itself counts.
QStringList controlsOutside(QQuickItem* content, int width)
{
    QStringList outside;
    QQuickItem* buttons = itemNamed(content, QStringLiteral("barControls"));
    QList<QQuickItem*> controls{itemNamed(content, QStringLiteral("statsLabel"))};
    if (buttons)
        controls << buttons->childItems();
    for (const QQuickItem* control : controls) {
        if (control == nullptr) {
            outside << QStringLiteral("(missing)");
            continue;
        }
        if (control->objectName().isEmpty())
            continue;
        const QRectF shown = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        const bool whole = control->objectName() == u"statsLabel" || control->width() >= control->implicitWidth();
        if (shown.left() < 0 || shown.right() > width || !whole)
            outside << QStringLiteral("%1 at %2..%3").arg(control->objectName()).arg(shown.left()).arg(shown.right());
    }
    return outside;
}

} // namespace

// Every state of the remote-screen window, in Vietnamese and English, checked for texts cut off
// and saved as pictures of the screen for a person to look at (in $RYN_SCREENSHOTS when set).
class RemoteScreenViewTest : public QObject {
    Q_OBJECT

public:
    explicit RemoteScreenViewTest(XvfbSession& xvfb) : xvfb_(xvfb) {}

private:
    XvfbSession& xvfb_;
    std::unique_ptr<test::WindowRig> rig_;
    ScreenWindow* window_ = nullptr;

    void open(const QString& name, test::TestHost::Options options = {}, bool waitConnected = true)
    {
        rig_->startHost(options);
        window_ = rig_->openHost(name, waitConnected);
        QVERIFY(window_);
    }

    void save(const QString& scene, const QStringList& mayBeCut = {})
    {
        QQuickWindow& shown = *window_->window();
        // Animations and the picture settle.
        QTest::qWait(400);
        const QStringList clipped = clippedTexts(shown.contentItem(), mayBeCut);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(" | "))));
        const QString folder = qEnvironmentVariable("RYN_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QFETCH(QString, lang);
        const QImage image = test::screenPixels(xvfb_.display(), shown.frameGeometry());
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QStringLiteral("%1/%2-%3.png").arg(folder, scene, lang)));
    }

    static void inBothLanguages_data()
    {
        QTest::addColumn<QString>("lang");
        for (const QString& lang : testing::screenshotLanguages())
            QTest::newRow(qPrintable(lang)) << lang;
    }

private slots:
    void initTestCase() { QVERIFY(test::WindowRig::start()); }

    void init()
    {
        QFETCH(QString, lang);
        rig_ = std::make_unique<test::WindowRig>(lang == QStringLiteral("en") ? L10n::Lang::en : L10n::Lang::vi,
                                                 RemoteScreenTimes{std::chrono::milliseconds(60000), 3.0});
    }

    void cleanup()
    {
        window_ = nullptr;
        rig_.reset();
    }

    // Connecting: the host answered but has not yet described its screen.
    void connecting_data() { inBothLanguages_data(); }
    void connecting()
    {
        test::TestHost::Options options;
        options.helloAfterProof = false;
        open(QStringLiteral("Office"), options, false);
        QTRY_COMPARE_WITH_TIMEOUT(window_->client().state(), State::connecting, waitMs);
        QVERIFY(window_->model().statusBoxShown());
        save(QStringLiteral("connecting"));
    }

    // A live picture with its figures, a notice, the application badge and an open panel's button.
    void picture_data() { inBothLanguages_data(); }
    void picture()
    {
        open(QStringLiteral("Office"));
        QVERIFY(rig_->sendPictures(QSize(1920, 1080), {}, 20));
        rig_->host().sendSealed(StreamMessage::hello, R"({"w":1920,"h":1080,"app":"org.gnome.gedit.desktop"})");
        QTRY_VERIFY_WITH_TIMEOUT(!window_->client().stats().isEmpty(), waitMs);
        window_->model().togglePanel(QStringLiteral("xepCuaSo"), false);
        window_->model().showSent(QStringLiteral("xin chào"));
        save(QStringLiteral("picture"));
    }

    // Best quality chosen, and the link holds the picture to 1280×720: the bar says so, whole,
    // after the link's note.
    void heldByTheLink_data() { inBothLanguages_data(); }
    void heldByTheLink()
    {
        open(QStringLiteral("Office"));
        QVERIFY(rig_->sendPictures(QSize(1280, 720), {}, 20));
        rig_->host().sendSealed(StreamMessage::hello, R"({"w":1280,"h":720,"heldByLink":true})");
        QTRY_VERIFY_WITH_TIMEOUT(!window_->client().stats().isEmpty(), waitMs);
        QQuickItem* held = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((held = itemNamed(window_->window()->contentItem(), QStringLiteral("stats:heldNote"))),
                                 waitMs);
        const QQuickItem* text = itemNamed(held, QStringLiteral("statsText"));
        QVERIFY(text);
        QFETCH(QString, lang);
        QTRY_COMPARE_WITH_TIMEOUT(text->property("text").toString(),
                                  lang == QStringLiteral("en") ? QStringLiteral("held to 1280×720 by the link")
                                                               : QString::fromUtf8("đường truyền giữ ở 1280×720"),
                                  waitMs);
        QTest::qWait(400);
        const QStringList parts = shownStatsParts(window_->window()->contentItem());
        QVERIFY2(parts.mid(parts.size() - 2) == (QStringList{"linkNote", "heldNote"}), qPrintable(parts.join(u' ')));
        save(QStringLiteral("held-by-link"));
        // A picture the link no longer holds says nothing of it.
        rig_->host().sendSealed(StreamMessage::hello, R"({"w":1920,"h":1080})");
        QTRY_VERIFY_WITH_TIMEOUT(!shownStatsParts(window_->window()->contentItem()).contains(QStringLiteral("heldNote")),
                                 waitMs);
    }

    // A session through the server whose call found no direct path: the bar's note says why it
    // stays there, whole.
    void noDirectPath_data() { inBothLanguages_data(); }
    void noDirectPath()
    {
        open(QStringLiteral("Office"));
        QVERIFY(rig_->sendPictures(QSize(1920, 1080), {}, 20));
        QTRY_VERIFY_WITH_TIMEOUT(!window_->client().stats().isEmpty(), waitMs);
        window_->client().setViaServer(true);
        window_->client().setNoDirectPath(true);
        QFETCH(QString, lang);
        QCOMPARE(window_->client().linkNote(), lang == QStringLiteral("en") ? QStringLiteral("via server (no direct path) · Best quality")
                                                                            : QStringLiteral("qua máy chủ (không đi thẳng được) · Nét nhất"));
        save(QStringLiteral("no-direct-path"));
    }

    // The bar hidden and the statistics collapsed.
    void barHidden_data() { inBothLanguages_data(); }
    void barHidden()
    {
        open(QStringLiteral("Office"));
        QVERIFY(rig_->sendPictures(QSize(1080, 1920)));
        window_->model().setHienThanh(false);
        save(QStringLiteral("bar-hidden"));
        window_->model().setHienThanh(true);
        window_->model().setMoThongTin(false);
        save(QStringLiteral("collapsed"));
        window_->model().setMoThongTin(true);
    }

    // A passcode the host refused: where to find the new one and where to enter it.
    void passcodeRefused_data() { inBothLanguages_data(); }
    void passcodeRefused()
    {
        rig_->startHost();
        RemoteTarget target = rig_->targetOf(QStringLiteral("Office"));
        target.passcode = QStringLiteral("000000");
        rig_->controller().open(target);
        window_ = rig_->controller().window(target.key());
        QVERIFY(window_);
        QTRY_VERIFY_WITH_TIMEOUT(window_->client().needsPasscode(), waitMs);
        QVERIFY(QTest::qWaitForWindowExposed(window_->window(), waitMs));
        save(QStringLiteral("passcode"));
    }

    // A sleeping machine on this network: the offer to wake it, and what pressing it says.
    void wakeOffer_data() { inBothLanguages_data(); }
    void wakeOffer()
    {
        const QList<WakeOnLAN::Interface> interfaces = WakeOnLAN::interfaces();
        if (interfaces.isEmpty())
            QSKIP("this machine has no local network to wake a machine on");
        rig_->startHost();
        const QString id = rig_->host().options().machineID;
        QVERIFY(rig_->book().add(QStringLiteral("Office"), id, QString()));
        rig_->book().updateWakeInfo(QStringLiteral("aa:bb:cc:dd:ee:ff"), interfaces.first().ip, 0, id);
        rig_->host().stop();
        window_ = rig_->openHost(QStringLiteral("Office"), false);
        QVERIFY(window_);
        QTRY_COMPARE_WITH_TIMEOUT(window_->client().state(), State::failed, waitMs);
        QVERIFY(window_->model().canWake());
        save(QStringLiteral("wake"));
    }

    // A name of many lines and ten thousand characters is one line, cut short; the figures beside
    // it stay whole.
    void longName_data() { inBothLanguages_data(); }
    void longName()
    {
        open(QStringLiteral("Máy của\nphòng kế toán\r\n") + QString(10000, QLatin1Char('x')));
        // Enough pictures for the session's figures to be drawn up.
        QVERIFY(rig_->sendPictures(QSize(1920, 1080), {}, 20));
        QVERIFY(!window_->window()->title().contains(QLatin1Char('\n')));
        QQuickItem* bar = window_->window()->contentItem();
        QTRY_COMPARE_WITH_TIMEOUT(shownStatsParts(bar), (QStringList{"size", "fps", "rate", "latency", "linkNote"}), waitMs);
        save(QStringLiteral("long-name"), {QStringLiteral("Máy của")});
    }

    // The on-screen keyboard with Command latched, hold mode on and a line typed.
    void keyboard_data() { inBothLanguages_data(); }
    void keyboard()
    {
        open(QStringLiteral("Office"));
        QVERIFY(rig_->sendPictures(QSize(1920, 1080)));
        window_->model().setHienBanPhim(true);
        QTest::qWait(300);
        auto* keyboard = window_->window()->findChild<VirtualKeyboardModel*>();
        QVERIFY(keyboard);
        keyboard->toggleHold();
        keyboard->toggleModifier(1);
        keyboard->setChuGui(QStringLiteral("Tiếng Việt — ok"));
        save(QStringLiteral("keyboard"));
    }

    // A toolbar panel open with the on-screen keyboard: the panel above the keys, whose send
    // buttons stay in view.
    void panelWithKeyboard_data() { inBothLanguages_data(); }
    void panelWithKeyboard()
    {
        open(QStringLiteral("Office"));
        QVERIFY(rig_->sendPictures(QSize(1920, 1080)));
        window_->model().setHienBanPhim(true);
        window_->model().togglePanel(QStringLiteral("hinhAnh"), false);
        save(QStringLiteral("panel-keyboard"));
    }

    // A chord pressed from the window-tiling panel: the notice says which chord was pressed.
    void chordPressed_data() { inBothLanguages_data(); }
    void chordPressed()
    {
        open(QStringLiteral("Office"));
        QVERIFY(rig_->sendPictures(QSize(1920, 1080)));
        window_->model().togglePanel(QStringLiteral("phimTat:sc.group.window"), false);
        ShortcutsPanelModel shortcuts;
        shortcuts.setScreen(&window_->model());
        shortcuts.setTitleKey(QStringLiteral("sc.group.window"));
        const QVariantList tiles = shortcuts.tiles();
        QCOMPARE(tiles.last().toMap().value(QStringLiteral("nameKey")).toString(), QStringLiteral("sc.tileRestore"));
        shortcuts.sendShortcut(int(tiles.size()) - 1);
        QVERIFY(window_->model().notice().contains(QStringLiteral("Super+↓")));
        save(QStringLiteral("chord-pressed"));
    }

    // A machine opened by its address alone, whose host has an ID: the long failure gives way in
    // the bar, with no link's note beside it (there is no session to run on one), and the status
    // box tells all of it.
    void idNeeded_data() { inBothLanguages_data(); }
    void idNeeded()
    {
        rig_->startHost();
        RemoteTarget target = rig_->targetOf(QStringLiteral("Office"));
        target.device.deviceID.clear();
        rig_->controller().open(target);
        window_ = rig_->controller().window(target.key());
        QVERIFY(window_);
        QTRY_COMPARE_WITH_TIMEOUT(window_->client().state(), State::failed, waitMs);
        QVERIFY(QTest::qWaitForWindowExposed(window_->window(), waitMs));
        const QString message = window_->client().message();
        QCOMPARE(message, window_->model().t(QStringLiteral("screen.handshake.idNeeded")));
        QTRY_COMPARE(shownStatsParts(window_->window()->contentItem()), QStringList{"message"});
        save(QStringLiteral("id-needed"), {message});
    }

    // The host gone after a session: under the status box, the bar tells what the window does,
    // not the figures of the picture that came last.
    void hostGone_data() { inBothLanguages_data(); }
    void hostGone()
    {
        open(QStringLiteral("Office"));
        QVERIFY(rig_->sendPictures(QSize(1920, 1080), {}, 20));
        QTRY_VERIFY_WITH_TIMEOUT(!window_->client().stats().isEmpty(), waitMs);
        rig_->host().stop();
        QTRY_VERIFY_WITH_TIMEOUT(window_->model().statusBoxShown(), waitMs);
        QCOMPARE(window_->client().stats(), QString());
        save(QStringLiteral("host-gone"));
    }

    // Another viewer took the session: the window stays, saying it was the other computer that
    // another one connected to.
    void takenByAnother_data() { inBothLanguages_data(); }
    void takenByAnother()
    {
        open(QStringLiteral("Office"));
        QVERIFY(rig_->sendPictures(QSize(1920, 1080), {}, 20));
        rig_->host().sendSealed(StreamMessage::kicked, "khach-khac-vao");
        QTRY_VERIFY_WITH_TIMEOUT(window_->model().statusBoxShown(), waitMs);
        save(QStringLiteral("taken-by-another"));
    }

    // The on-screen keyboard opened and closed again: the picture has the whole window back.
    void keyboardClosed_data() { inBothLanguages_data(); }
    void keyboardClosed()
    {
        open(QStringLiteral("Office"));
        QVERIFY(rig_->sendPictures(QSize(1920, 1080)));
        QQuickWindow& shown = *window_->window();
        auto* video = shown.findChild<QQuickItem*>(QStringLiteral("video"));
        QVERIFY(video);
        window_->model().setHienBanPhim(true);
        QTRY_COMPARE_WITH_TIMEOUT(video->height(), shown.height() - 206.0, waitMs);
        window_->model().setHienBanPhim(false);
        QTRY_COMPARE_WITH_TIMEOUT(video->height(), qreal(shown.height()), waitMs);
        QCOMPARE(video->width(), qreal(shown.width()));
        save(QStringLiteral("keyboard-closed"));
    }

    // The bar at a narrow window and at one of middling width: a live session's figures, its
    // link's note and the application badge, each whole or left out; a refused code with no
    // link's note beside it. Asked to be narrower than its bar, the window stays as wide as the
    // bar's controls need, every one of them whole.
    void narrowBar_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("live");
        for (const QString& lang : testing::screenshotLanguages()) {
            for (const int width : {399, 720, 960}) {
                QTest::newRow(qPrintable(QStringLiteral("%1-live-%2").arg(lang).arg(width))) << lang << width << true;
                QTest::newRow(qPrintable(QStringLiteral("%1-refused-%2").arg(lang).arg(width))) << lang << width << false;
            }
        }
    }
    void narrowBar()
    {
        QFETCH(int, width);
        QFETCH(bool, live);
        rig_->startHost();
        RemoteTarget target = rig_->targetOf(QStringLiteral("Office"));
        if (!live)
            target.passcode = QStringLiteral("000000");
        rig_->controller().open(target);
        window_ = rig_->controller().window(target.key());
        QVERIFY(window_);
        QQuickWindow& shown = *window_->window();
        QVERIFY(QTest::qWaitForWindowExposed(&shown, waitMs));
        QVERIFY2(shown.minimumWidth() > 399, qPrintable(QString::number(shown.minimumWidth())));
        const int shownWidth = std::max(width, shown.minimumWidth());
        shown.resize(width, 600);
        QTRY_COMPARE_WITH_TIMEOUT(shown.width(), shownWidth, waitMs);
        if (live) {
            QTRY_COMPARE_WITH_TIMEOUT(window_->client().state(), State::connected, waitMs);
            QVERIFY(rig_->sendPictures(QSize(1280, 720), {}, 20));
            rig_->host().sendSealed(StreamMessage::hello, R"({"w":1280,"h":720,"app":"org.gnome.gedit.desktop"})");
            QTRY_VERIFY_WITH_TIMEOUT(!window_->client().stats().isEmpty() && !window_->client().focusedApp().isEmpty(),
                                     waitMs);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(window_->client().needsPasscode(), waitMs);
        }
        QQuickItem* content = shown.contentItem();
        QTest::qWait(400);
        const QStringList parts = shownStatsParts(content);
        // At the least width the statistics keep their dot alone.
        if (width < shownWidth)
            QVERIFY2(parts.isEmpty(), qPrintable(parts.join(u' ')));
        else if (!live)
            QCOMPARE(parts, QStringList{"message"});
        else
            QVERIFY2(parts.contains(QStringLiteral("onlyThis")) && (width < 960 || parts.contains(QStringLiteral("linkNote"))),
                     qPrintable(parts.join(u' ')));
        const QStringList outside = controlsOutside(content, shownWidth);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u' ')));
        save(QStringLiteral("bar-%1-%2")
                 .arg(live ? QStringLiteral("live") : QStringLiteral("refused"),
                      width < shownWidth ? QStringLiteral("least") : QString::number(width)),
             {QStringLiteral("Office"), window_->client().message()});
    }

    // Each toolbar panel as it first opens.
    void panels_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("kind");
        for (const QString& lang : testing::screenshotLanguages()) {
            for (const char* kind : {"xepCuaSo", "hinhAnh", "them", "phimTat:sc.group.screen", "phimTat:sc.group.find",
                                     "phimTat:sc.group.edit", "phimTat:sc.group.window", "phimTat:sc.group.system"})
                QTest::newRow(qPrintable(lang + u'-' + QLatin1String(kind))) << lang << QString::fromLatin1(kind);
        }
    }
    void panels()
    {
        QFETCH(QString, kind);
        open(QStringLiteral("Office"));
        QVERIFY(rig_->sendPictures(QSize(1920, 1080)));
        window_->model().setConTroMayKia(kind == u"them");
        window_->model().togglePanel(kind, false);
        save(QStringLiteral("panel-") + QString(kind).replace(QLatin1Char(':'), QLatin1Char('-')));
    }

    // The question for a file to send, over the window, one file picked: its row stands out and
    // stays readable.
    void fileDialog_data() { inBothLanguages_data(); }
    void fileDialog()
    {
        // Made before the window, as the program makes it: the words it gives Qt reach the dialogs
        // made afterwards.
        DialogFileChooser chooser(rig_->engine(), rig_->world().l10n());
        open(QStringLiteral("Office"));
        QVERIFY(rig_->sendPictures(QSize(1920, 1080)));
        QTemporaryDir folder;
        for (const char* name : {"anh-chup.png", "bao-cao.pdf", "ghi-chu.txt"}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QQuickWindow* shown = window_->window();
        chooser.chooseFile(shown, window_->model().t(QStringLiteral("screen.file.send")), [](std::optional<QString>) {});
        QObject* dialog = nullptr;
        for (QObject* child : shown->children()) {
            if (child->property("fileMode").isValid())
                dialog = child;
        }
        QVERIFY(dialog);
        QVERIFY(dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder.path())));
        QVERIFY(dialog->setProperty("selectedFile", QUrl::fromLocalFile(folder.filePath(QStringLiteral("bao-cao.pdf")))));
        save(QStringLiteral("file-dialog"));
        QVERIFY(QMetaObject::invokeMethod(dialog, "rejected"));
    }

    // The picture panel of a host with three displays, the second streamed: the content scrolls.
    void threeDisplays_data() { inBothLanguages_data(); }
    void threeDisplays()
    {
        open(QStringLiteral("Office"));
        QVERIFY(rig_->sendPictures(QSize(1920, 1080)));
        rig_->host().sendSealed(StreamMessage::hello, R"({"w":1920,"h":1080,"displays":3,"current":1})");
        QTRY_COMPARE_WITH_TIMEOUT(window_->client().displayCount(), 3LL, waitMs);
        window_->model().togglePanel(QStringLiteral("hinhAnh"), false);
        save(QStringLiteral("panel-three-displays"));
    }

    // The applications: one application shown alone, icons that decode and one that does not, a
    // name of many characters; then the installed tab.
    void applications_data() { inBothLanguages_data(); }
    void applications()
    {
        open(QStringLiteral("Office"));
        QVERIFY(rig_->sendPictures(QSize(1920, 1080)));
        AppRoster::Roster roster;
        const QString icon = test::pngIcon(QSize(64, 64));
        roster.running = {test::appEntry("org.gnome.gedit.desktop", "Text Editor", true, false, icon),
                          test::appEntry("firefox.desktop", "Firefox", false, false, QStringLiteral("not an icon")),
                          test::appEntry("long.desktop", QStringLiteral("Một cái tên\nrất dài ") + QString(300, QLatin1Char('x')),
                                false, true, std::nullopt)};
        for (int i = 0; i < 75; ++i)
            roster.installed.push_back(test::appEntry(QStringLiteral("app%1.desktop").arg(i), QStringLiteral("Ứng dụng %1").arg(i),
                                             false, false, i % 2 ? std::optional<QString>(icon) : std::nullopt));
        rig_->host().sendSealed(StreamMessage::appList, AppRoster::encodeRoster(roster));
        rig_->host().sendSealed(StreamMessage::hello, R"({"w":1920,"h":1080,"app":"org.gnome.gedit.desktop"})");
        QTRY_COMPARE_WITH_TIMEOUT(window_->client().focusedApp(), QStringLiteral("org.gnome.gedit.desktop"), waitMs);
        window_->model().togglePanel(QStringLiteral("ungDung"), false);
        save(QStringLiteral("panel-apps"), {QStringLiteral("Một cái tên")});
        auto* frame = window_->window()->findChild<ToolbarPanelModel*>();
        QVERIFY(frame);
        frame->setXemDaCai(true);
        save(QStringLiteral("panel-apps-installed"));
    }
};

RYN_WINDOW_TEST_MAIN(RemoteScreenViewTest)
#include "remote_screen_view_test.moc"
