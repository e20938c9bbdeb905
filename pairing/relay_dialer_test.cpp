#include "pairing/relay_dialer.h"

#include <QTest>

using namespace ryn;
using Kind = RelayDialer::Failure::Kind;

class RelayDialerTest : public QObject {
    Q_OBJECT

private slots:
    void stunEndpoint_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("name") << "pair.example.net" << "pair.example.net:5922";
        QTest::newRow("path cut at the first slash") << "pair.example.net/a/b" << "pair.example.net:5922";
        QTest::newRow("loopback") << "127.0.0.1" << "127.0.0.1:5922";
    }

    void stunEndpoint()
    {
        QFETCH(QString, host);
        QFETCH(QString, endpoint);
        QCOMPARE(RelayDialer::stunEndpoint(host), endpoint);
    }

    void failureTexts()
    {
        QCOMPARE(RelayDialer::Failure::noAnswer().message(),
                 QStringLiteral("Không nối được máy chủ: máy chủ không trả lời"));
        QCOMPARE((RelayDialer::Failure{Kind::badID, {}}).message(),
                 QStringLiteral("ID không hợp lệ (phải đủ 9 chữ số)."));
        QCOMPARE((RelayDialer::Failure{Kind::expired, {}}).message(), QStringLiteral("Phiên gọi hết hạn. Thử lại."));
    }
};

QTEST_GUILESS_MAIN(RelayDialerTest)
#include "relay_dialer_test.moc"
