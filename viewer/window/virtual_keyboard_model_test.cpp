/*
 * Drives VirtualKeyboardModel against a test host from a remote-screen rig. It checks the input
 * events that reach the host, the notices echoed and the model's state afterwards. connected()
 * starts the rig, waits for the connected state and attaches a fresh keyboard. settle() makes
 * every sent event reach the host and counts only the events that are not markers, so each test
 * compares just what its own steps added. The sends case runs short step scripts through run().
 * The other cases cover unchanged text, release on hiding, key-unit sizing and the layout table.
 */
#include "viewer/window/virtual_keyboard_model.h"

#include "protocol/session/input_payloads.h"
#include "viewer/client/stream_client.h"
#include "viewer/window/remote_screen_model.h"
#include "viewer/window/testing/notice_log.h"
#include "viewer/window/testing/received_input.h"
#include "viewer/window/testing/remote_screen_rig.h"
#include "viewer/window/testing/window_rig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <memory>

using namespace ryn;
using State = StreamClient::State;

namespace {

// The timeout for every QTRY wait against the host, in milliseconds.
constexpr int waitMs = 20000;


// The cell of that label in a row of the keyboard.
int cellOf(int row, const QString& label, int skip = 0)
{
    const QList<VirtualKeyboardModel::O>& cells = VirtualKeyboardModel::keyRows().at(row);
    for (int i = 0; i < cells.size(); ++i) {
        // skip counts the matches to pass over, so "tap 3 Shift 1" picks the second Shift cell.
        if (cells.at(i).phim.nhan == label && skip-- == 0)
            return i;
    }
    // -1 when no cell has that label, which run() reports as a failure.
    return -1;
}

} // namespace

class VirtualKeyboardModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RemoteScreenRig> rig_;
    std::unique_ptr<VirtualKeyboardModel> keyboard_;

    VirtualKeyboardModel& connected()
    {
        rig_->start(QStringLiteral("connected"));
        // The QTRY macros use a bare return on failure, so they run inside a void lambda within
        // this function that returns a reference.
        [this] { QTRY_COMPARE_WITH_TIMEOUT(rig_->client().state(), State::connected, waitMs); }();
        keyboard_ = std::make_unique<VirtualKeyboardModel>();
        keyboard_->setScreen(&rig_->screen());
        return *keyboard_;
    }

    QStringList received() const { return test::ReceivedInput::events(*rig_->host()); }

    // Everything sent so far has reached the host: the input batch is flushed, then a marker
    // follows it on the same queue. The count of events, markers left out.
    qsizetype settle()
    {
        // Each call numbers its own marker. mid(5) sends only "#n", which the host logs as "text
        // #n".
        const QString marker = QStringLiteral("text #%1").arg(++markers_);
        rig_->client().input().flush();
        rig_->client().input().sendNow(input::TypedText{marker.mid(5)});
        [&] { QTRY_VERIFY_WITH_TIMEOUT(received().contains(marker), waitMs); }();
        // This count is the baseline that the callers pass to mid(before).
        return sentEvents().size();
    }

    QStringList sentEvents() const
    {
        QStringList all = received();
        // Every marker is dropped, so markers from earlier settles never shift the comparison.
        all.removeIf([](const QString& event) { return event.startsWith(QStringLiteral("text #")); });
        return all;
    }

    int markers_ = 0;

    // Runs one step of a script: "latch <mask>", "hold", "tap <row> <label> [n-th]", "type <text>",
    // "paste <text>", "send", "sendReturn".
    void run(VirtualKeyboardModel& keyboard, const QString& step)
    {
        // Words are split on single spaces; type and paste take the rest of the step through mid,
        // so their text may hold spaces.
        const QStringList words = step.split(QLatin1Char(' '));
        const QString verb = words.first();
        if (verb == u"latch") {
            keyboard.toggleModifier(words.at(1).toInt());
        } else if (verb == u"hold") {
            keyboard.toggleHold();
        } else if (verb == u"tap") {
            const int row = words.at(1).toInt();
            const int cell = cellOf(row, words.at(2), words.size() > 3 ? words.at(3).toInt() : 0);
            QVERIFY2(cell >= 0, qPrintable(step));
            keyboard.tapKey(row, cell);
        } else if (verb == u"type") {
            // mid(5) skips "type ".
            keyboard.setChuGui(step.mid(5));
        } else if (verb == u"paste") {
            // mid(6) skips "paste ".
            QGuiApplication::clipboard()->setText(step.mid(6), QClipboard::Clipboard);
            keyboard.pasteClipboard();
        } else if (verb == u"send") {
            keyboard.sendTyped(false);
        } else if (verb == u"sendReturn") {
            keyboard.sendTyped(true);
        } else {
            QFAIL(qPrintable(step));
        }
    }

private slots:
    void initTestCase() { QVERIFY(test::WindowRig::start()); }
    void init() { rig_ = std::make_unique<test::RemoteScreenRig>(); }
    void cleanup()
    {
        markers_ = 0;
        // The keyboard goes first, while the rig's screen and client it points at still exist for
        // its destructor.
        keyboard_.reset();
        rig_.reset();
    }

    // What reaches the host for each way of using the keyboard, what it echoes and what stays
    // latched. The host's messages come in the order the keyboard sent them.
    void sends_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("echoes");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("field");

        // Latching Super sends mods 1. The tap sends the press and release of code 8, then mods 0
        // because hold is off.
        QTest::newRow("command C") << QStringList{"latch 1", "tap 3 C"}
                                   << QStringList{"mods 1", "key 8 1", "key 8 0", "mods 0"}
                                   << QStringList{"Super+C"} << 0 << "";
        // With hold on, no mods 0 follows and the latch stays at 8 | 1 = 9. The two equal echoes
        // collapse into one notice.
        QTest::newRow("held shift command Z twice")
            << QStringList{"hold", "latch 8", "latch 1", "tap 3 Z", "tap 3 Z"}
            << QStringList{"mods 8", "mods 9", "key 6 1", "key 6 0", "key 6 1", "key 6 0"}
            << QStringList{"Shift+Super+Z", "Shift+Super+Z"} << 9 << "";
        // Switching hold off releases the latch: one mods 0 after the taps.
        QTest::newRow("hold switched off releases")
            << QStringList{"hold", "latch 8", "latch 1", "tap 3 Z", "hold"}
            << QStringList{"mods 8", "mods 9", "key 6 1", "key 6 0", "mods 0"} << QStringList{"Shift+Super+Z"} << 0 << "";
        // Bits 2 then 4 give mods 6, but the echo still writes Ctrl before Alt.
        QTest::newRow("modifiers in their own order")
            << QStringList{"latch 2", "latch 4", "tap 4 ←"}
            << QStringList{"mods 2", "mods 6", "key 123 1", "key 123 0", "mods 0"} << QStringList{"Ctrl+Alt+←"} << 0 << "";
        QTest::newRow("unlatching") << QStringList{"latch 1", "latch 1"} << QStringList{"mods 1", "mods 0"}
                                    << QStringList() << 0 << "";
        QTest::newRow("nothing latched sends no modifiers")
            << QStringList{"tap 2 A"} << QStringList{"key 0 1", "key 0 0"} << QStringList{"A"} << 0 << "";
        // The second Shift cell latches the same bit 8 as the first.
        QTest::newRow("either shift cell") << QStringList{"tap 3 Shift 1", "tap 3 X"}
                                           << QStringList{"mods 8", "key 7 1", "key 7 0", "mods 0"}
                                           << QStringList{"Shift+X"} << 0 << "";
        QTest::newRow("both shift cells are one bit") << QStringList{"tap 3 Shift 0", "tap 3 Shift 1"}
                                                      << QStringList{"mods 8", "mods 0"} << QStringList() << 0 << "";
        QTest::newRow("send") << QStringList{"type abc", "send"} << QStringList{"text abc"} << QStringList{"abc"} << 0
                              << "";
        // The Return key arrives after the text, as the host logs them in the order sent.
        QTest::newRow("send and return")
            << QStringList{"type abc", "sendReturn"} << QStringList{"text abc", "key 36 1", "key 36 0"}
            << QStringList{"abc"} << 0 << "";
        QTest::newRow("return alone") << QStringList{"sendReturn"} << QStringList{"key 36 1", "key 36 0"}
                                      << QStringList{"⏎"} << 0 << "";
        // No text and no Return: nothing reaches the host and nothing is echoed.
        QTest::newRow("empty send") << QStringList{"send"} << QStringList() << QStringList() << 0 << "";
        // Paste only appends to the field; nothing is sent, and the field ends as "abxyz".
        QTest::newRow("paste only appends") << QStringList{"type ab", "paste xyz"} << QStringList()
                                            << QStringList() << 0 << "abxyz";
        QTest::newRow("Vietnamese line")
            << QStringList{"type Tiếng Việt — ok 🙂", "sendReturn"}
            << QStringList{"text Tiếng Việt — ok 🙂", "key 36 1", "key 36 0"} << QStringList{"Tiếng Việt — ok 🙂"}
            << 0 << "";
    }

    void sends()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, events);
        QFETCH(QStringList, echoes);
        QFETCH(int, mods);
        QFETCH(QString, field);
        VirtualKeyboardModel& keyboard = connected();
        test::NoticeLog notices(rig_->screen());
        // The baseline taken before the script, so only the script's events are compared.
        const qsizetype before = settle();
        for (const QString& step : script)
            run(keyboard, step);
        settle();
        QCOMPARE(sentEvents().mid(before), events);
        QStringList expectedNotices;
        // The same echo again leaves the notice line as it is.
        for (const QString& echo : echoes) {
            // Each expected notice is the screen.sent format filled with the echo.
            const QString notice = rig_->world().l10n().format(QStringLiteral("screen.sent"), echo);
            if (expectedNotices.isEmpty() || expectedNotices.last() != notice)
                expectedNotices << notice;
        }
        QCOMPARE(notices.shown, expectedNotices);
        QCOMPARE(keyboard.mods(), mods);
        QCOMPARE(keyboard.chuGui(), field);
    }

    // A line holding NUL and characters beyond the first plane goes as its UTF-8, unchanged.
    void textIsSentUnchanged()
    {
        VirtualKeyboardModel& keyboard = connected();
        // NUL, a character outside the first plane and a newline, all of which must survive.
        const QString line = QStringLiteral("a") + QChar(0) + QStringLiteral(" 𝄞\n ");
        keyboard.setChuGui(line);
        keyboard.sendTyped(false);
        QVERIFY(keyboard.chuGui().isEmpty());
        // No settle here, so the only text payload is the line itself.
        QTRY_COMPARE_WITH_TIMEOUT(rig_->host()->payloadsOf(StreamMessage::text).size(), 1, waitMs);
        QCOMPARE(rig_->host()->payloadsOf(StreamMessage::text).first(), line.toUtf8());
    }

    // Hiding the keyboard, by its own button or the bar's, or letting it go with the window,
    // releases what it latched on the host; with nothing latched it sends nothing.
    void hidingReleases_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("latched");
        // Three ways of hiding, each with and without a latch: six rows.
        for (const char* how : {"own button", "bar", "window"}) {
            QTest::newRow(QByteArray(how).append(", latched").constData()) << how << true;
            QTest::newRow(QByteArray(how).append(", nothing latched").constData()) << how << false;
        }
    }

    void hidingReleases()
    {
        QFETCH(QString, how);
        QFETCH(bool, latched);
        VirtualKeyboardModel& keyboard = connected();
        // Shown first, so that the bar's later setHienBanPhim(false) is a change from true.
        rig_->screen().setHienBanPhim(true);
        if (latched)
            keyboard.toggleModifier(1);
        const qsizetype before = settle();
        if (how == u"own button")
            keyboard.hide();
        else if (how == u"bar")
            rig_->screen().setHienBanPhim(false);
        else
            keyboard_.reset();
        // Only the window case leaves the screen's flag set, because nothing hid the keyboard.
        QVERIFY(!rig_->screen().hienBanPhim() || how == u"window");
        settle();
        // Exactly one mods 0, even for the own button, where both hide() and the flag's handler
        // release.
        QCOMPARE(sentEvents().mid(before), latched ? QStringList{"mods 0"} : QStringList());
        // In the window case keyboard_ is gone, so there is no state left to check.
        if (keyboard_)
            QCOMPARE(keyboard_->mods(), 0);
    }

    // The rows fill the width inside the inset down to the smallest unit.
    void keyUnit_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("row");
        QTest::addColumn<double>("unit");
        // (600 - 16 - 14 × 4) / 16 width units = 33.
        QTest::newRow("600, first row") << 600.0 << 0 << 33.0;
        // The fourth row has widths adding up to 15 and 11 gaps: (600 - 16 - 44) / 15 = 36.
        QTest::newRow("600, fourth row") << 600.0 << 3 << 36.0;
        // (200 - 16 - 56) / 16 is exactly 8, the minimum, so the row fills 184 exactly.
        QTest::newRow("200, first row") << 200.0 << 0 << 8.0;
        // The fitted unit would fall below 8, so it clamps there and the row overflows the inner
        // width.
        QTest::newRow("100, first row") << 100.0 << 0 << 8.0;
    }

    void keyUnit()
    {
        QFETCH(double, width);
        QFETCH(int, row);
        QFETCH(double, unit);
        const QList<VirtualKeyboardModel::O>& cells = VirtualKeyboardModel::keyRows().at(row);
        QCOMPARE(VirtualKeyboardModel::keyUnit(width, cells), unit);
        double units = 0;
        for (const VirtualKeyboardModel::O& cell : cells)
            units += cell.phim.rong;
        // 4 is cellSpacing and 16 is twice the inset, as used in keyUnit.
        const double rowWidth = units * unit + 4 * double(cells.size() - 1);
        if (unit > 8)
            QCOMPARE(rowWidth, width - 16);
        else if (width == 200)
            QCOMPARE(rowWidth, 184.0);
        else
            QVERIFY(rowWidth > width - 16);
    }

    // Five rows of 15, 14, 13, 12 and 8 cells; each cell's identity is unique in its row but the
    // two shift cells, which are one modifier.
    void rows()
    {
        const auto& rows = VirtualKeyboardModel::keyRows();
        QList<int> sizes;
        for (const auto& row : rows)
            sizes << int(row.size());
        QCOMPARE(sizes, (QList<int>{15, 14, 13, 12, 8}));
        // The first and last cells of row 3 are the two Shift cells, which share one id.
        QCOMPARE(rows.at(3).first().id(), rows.at(3).last().id());
        // The esc cell's id is "p" followed by its code, 53.
        QCOMPARE(rows.at(0).first().id(), QStringLiteral("p53"));
        QCOMPARE(VirtualKeyboardModel::modifierNames(15), QStringLiteral("Ctrl+Alt+Shift+Super+"));
        QCOMPARE(VirtualKeyboardModel::modifierNames(0), QString());
    }
};

// QTEST_MAIN builds a GUI application, which the clipboard steps need.
QTEST_MAIN(VirtualKeyboardModelTest)
#include "virtual_keyboard_model_test.moc"
