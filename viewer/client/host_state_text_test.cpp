/*
 * Checks the waiting text in Vietnamese and English for each reason, for sleep lengths at the unit
 * boundaries, and for a wake time overriding the reason. A sleep length of -1 in a row means none
 * is known.
 */
#include "viewer/client/host_state_text.h"

#include <QTest>

using namespace ryn;
using Why = RelayDialer::HostState::Why;

// Lets Why be used as a data column.
Q_DECLARE_METATYPE(Why)

class HostStateTextTest : public QObject {
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<Why>("why");
        QTest::addColumn<double>("asleepFor");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("english");
        // 7200 s is 120 minutes, so 2 hours.
        QTest::newRow("two hours") << Why::asleep << 7200.0 << "Máy kia đã ngủ 2 tiếng rồi — đang chờ nó dậy"
                                   << "The other computer has been asleep for 2 h — waiting for it to wake";
        // 90000 s is 1500 minutes, under two days, so 1 day.
        QTest::newRow("a day") << Why::asleep << 90000.0 << "Máy kia đã ngủ 1 ngày rồi — đang chờ nó dậy"
                               << "The other computer has been asleep for 1 d — waiting for it to wake";
        // 3599 s is the last value still shown in minutes.
        QTest::newRow("59 minutes") << Why::asleep << 3599.0 << "Máy kia đã ngủ 59 phút rồi — đang chờ nó dậy"
                                    << "The other computer has been asleep for 59 min — waiting for it to wake";
        // 59 s is below the 60 s minimum, so no length is shown.
        QTest::newRow("under a minute") << Why::asleep << 59.0 << "Máy kia đang ngủ — đang chờ nó dậy"
                                        << "The other computer is asleep — waiting for it to wake";
        // The day count shown equals the largest qint64 divided by 86,400, so wholePart has
        // clamped 1e300 to that limit.
        QTest::newRow("absurd") << Why::asleep << 1e300 << "Máy kia đã ngủ 106751991167300 ngày rồi — đang chờ nó dậy"
                                << "The other computer has been asleep for 106751991167300 d — waiting for it to wake";
        QTest::newRow("offline") << Why::offline << -1.0 << "Máy kia đang tắt hoặc mất mạng — đang chờ nó xuất hiện"
                                 << "The other computer is off or offline — waiting for it to appear";
        QTest::newRow("unknown") << Why::unknown << -1.0 << "Máy chủ chưa từng thấy ID này — nhiều khả năng gõ nhầm một số"
                                 << "The server has never seen this ID — most likely a digit is mistyped";
        QTest::newRow("unspecified") << Why::unspecified << -1.0 << "Chưa gọi được máy kia — đang thử lại"
                                     << "Couldn't call the other computer yet — retrying";
    }

    void text()
    {
        QFETCH(Why, why);
        QFETCH(double, asleepFor);
        QFETCH(QString, text);
        QFETCH(QString, english);
        // A negative column becomes no sleep length, and the wake time is always left empty here.
        RelayDialer::HostState state{why, asleepFor < 0 ? std::nullopt : std::optional(asleepFor), std::nullopt};
        QCOMPARE(HostStateText::of(state).in(L10n::Lang::vi), text);
        QCOMPARE(HostStateText::of(state).in(L10n::Lang::en), english);
    }

    void aWakeTimeWinsWhateverTheReason()
    {
        const QDateTime wake(QDate(2026, 3, 1), QTime(7, 5), Qt::LocalTime);
        // Even offline with a 9000 s sleep, the wake-time text is chosen.
        const RelayDialer::HostState state{Why::offline, 9000.0, wake};
        QCOMPARE(HostStateText::of(state).in(L10n::Lang::vi), QStringLiteral("Máy kia đang ngủ — sẽ tự dậy lúc 07:05"));
    }
};

QTEST_GUILESS_MAIN(HostStateTextTest)
#include "host_state_text_test.moc"
