/*
 * Checks the display list against a real Xvfb server through the port the application installs. A
 * mode added to the server shows in the list, and choosing it changes the frame size that any
 * other client of the server reads. A mode id the display does not offer sends no change signal
 * and leaves no message.
 */
#include "app/display_settings_port.h"
#include "panel/display_list.h"
#include "panel/panel.h"
#include "platform/x11/xvfb_session.h"

#include <QSignalSpy>
#include <QTest>

using namespace ryn;

namespace {

// The panel's display settings as the application installs them.
void installPort()
{
    Panel::Ports ports;
    // Each call of the factory makes a new port, with its own manager over the system display
    // services.
    ports.displays = [] { return std::make_unique<DisplaySettingsPort>(); };
    Panel::install(std::move(ports));
}

} // namespace

// The display card's list on the application's display settings, on a real X server's RandR.
class DisplayListTest : public QObject {
    Q_OBJECT

private slots:
    void choosingAModeChangesTheServers()
    {
        XvfbSession session;
        QVERIFY(session.start());
        const quint32 added = session.addMode(QSize(1024, 768));
        QVERIFY(added != 0);
        installPort();

        DisplayList list;
        list.refresh();
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.frameWidth(), 1280);
        const QModelIndex screen = list.index(0);
        const QVariantList modes = screen.data(DisplayList::ModesRole).toList();
        // Two modes: the starting 1280-wide one and the added 1024 × 768, which the list puts
        // last.
        QCOMPARE(modes.size(), 2);
        QCOMPARE(modes.back().toMap().value(QStringLiteral("text")), QStringLiteral("1024 × 768"));

        QSignalSpy changed(&list, &DisplayList::displaysChanged);
        list.chooseMode(screen.data(DisplayList::DisplayIdRole).toUInt(), modes.back().toMap().value(QStringLiteral("value")).toInt());
        QVERIFY2(list.message().isEmpty(), qPrintable(list.message()));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(list.frameWidth(), 1024);
        QCOMPARE(list.frameHeight(), 768);

        // Another client of the server reads the new mode.
        DisplayManager other;
        // A fresh manager on its own connection knows no display until it refreshes, so the size
        // it reports comes from the server.
        other.refresh();
        QCOMPARE(other.capturedFrameSize(), std::make_pair(1024, 768));
    }

    void aModeTheDisplayDoesNotOfferDoesNothing()
    {
        XvfbSession session;
        QVERIFY(session.start());
        installPort();
        DisplayList list;
        list.refresh();
        QSignalSpy changed(&list, &DisplayList::displaysChanged);
        // 987654 is only an id absent from the display's modes; neither a signal nor a message
        // follows.
        list.chooseMode(list.index(0).data(DisplayList::DisplayIdRole).toUInt(), 987654);
        QCOMPARE(changed.count(), 0);
        QVERIFY(list.message().isEmpty());
    }
};

QTEST_GUILESS_MAIN(DisplayListTest)
#include "display_settings_port_test.moc"
