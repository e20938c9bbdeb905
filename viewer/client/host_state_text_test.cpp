#include "viewer/client/host_state_text.h"

#include <QTest>

using namespace ryn;
using Why = RelayDialer::HostState::Why;

Q_DECLARE_METATYPE(Why)

class HostStateTextTest : public QObject {
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<Why>("why");
        QTest::addColumn<double>("asleepFor");
        QTest::addColumn<QString>("text");
        QTest::newRow("two hours") << Why::asleep << 7200.0 << "Máy kia đã ngủ 2 tiếng rồi — đang chờ nó dậy";
        QTest::newRow("a day") << Why::asleep << 90000.0 << "Máy kia đã ngủ 1 ngày rồi — đang chờ nó dậy";
        QTest::newRow("59 minutes") << Why::asleep << 3599.0 << "Máy kia đã ngủ 59 phút rồi — đang chờ nó dậy";
        QTest::newRow("under a minute") << Why::asleep << 59.0 << "Máy kia đang ngủ — đang chờ nó dậy";
        QTest::newRow("absurd") << Why::asleep << 1e300 << "Máy kia đã ngủ 106751991167300 ngày rồi — đang chờ nó dậy";
        QTest::newRow("offline") << Why::offline << -1.0 << "Máy kia đang tắt hoặc mất mạng — đang chờ nó xuất hiện";
        QTest::newRow("unknown") << Why::unknown << -1.0 << "Máy chủ chưa từng thấy ID này — nhiều khả năng gõ nhầm một số";
        QTest::newRow("unspecified") << Why::unspecified << -1.0 << "Chưa gọi được máy kia — đang thử lại";
    }

    void text()
    {
        QFETCH(Why, why);
        QFETCH(double, asleepFor);
        QFETCH(QString, text);
        RelayDialer::HostState state{why, asleepFor < 0 ? std::nullopt : std::optional(asleepFor), std::nullopt};
        QCOMPARE(HostStateText::of(state), text);
    }

    void aWakeTimeWinsWhateverTheReason()
    {
        const QDateTime wake(QDate(2026, 3, 1), QTime(7, 5), Qt::LocalTime);
        const RelayDialer::HostState state{Why::offline, 9000.0, wake};
        QCOMPARE(HostStateText::of(state), QStringLiteral("Máy kia đang ngủ — sẽ tự dậy lúc 07:05"));
    }
};

QTEST_GUILESS_MAIN(HostStateTextTest)
#include "host_state_text_test.moc"
