// The listeners with real clients on loopback: the system's longest backlog, a process out of file
// descriptors that pauses accepting and says so once, and the log's account of refused connections.
#include "base/testing/files.h"
#include "base/testing/temporary_stream_log.h"
#include "platform/process/tied_process.h"
#include "tools/pairing-server/listeners.h"
#include "tools/pairing-server/pairing_server.h"
#include "tools/pairing-server/testing/pairing_calls.h"
#include "tools/pairing-server/testing/server_program.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace ryn;
using namespace ryn::pairing_server;
using namespace std::chrono_literals;
using test::loopbackOptions;

namespace {

constexpr int patienceMs = test::PairingClient::patienceMs;

// The backlog of the listening socket on `port`, as the kernel reports it (ss's Send-Q).
int backlogOf(quint16 port)
{
    TiedProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-Hltn"), QStringLiteral("sport = :%1").arg(port)});
    if (!ss.waitForFinished(patienceMs))
        return -1;
    const QList<QByteArray> columns = ss.readAllStandardOutput().simplified().split(' ');
    return columns.size() > 2 ? columns[2].toInt() : -1;
}

// The processor time the process has had, in clock ticks.
qint64 ticksOf(qint64 pid)
{
    const QByteArray stat = testing::fileContents(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

} // namespace

class ListenersTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    QTemporaryDir folder_;

private slots:
    void initTestCase() { QVERIFY(log_.start() && folder_.isValid()); }

    void theBacklogIsTheSystemsLongest()
    {
        PairingServer server(loopbackOptions());
        QVERIFY(!server.start());
        const QByteArray system = testing::fileContents(QStringLiteral("/proc/sys/net/core/somaxconn")).trimmed();
        QCOMPARE(Listeners::systemBacklog(), system.toInt());
        QCOMPARE(backlogOf(server.plainPorts().first()), system.toInt());
    }

    // With few descriptors, connections beyond them wait in the backlog: the server says so once,
    // does not spin on them, and takes them once descriptors are free again.
    void runningOutOfDescriptorsPausesAccepting()
    {
        const QString log = folder_.filePath(QStringLiteral("descriptors.log"));
        test::ServerProgram program(QStringLiteral(RYN_PAIRING_SERVER_PROGRAM),
                                    {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--probe-port"),
                                     QStringLiteral("0"), QStringLiteral("--log"), log, QStringLiteral("--threads"),
                                     QStringLiteral("2")},
                                    64);
        QVERIFY(program.waitListening());
        const QString host = program.host(QStringLiteral("ws"));
        const quint16 port = quint16(host.section(QLatin1Char(':'), -1).toUInt());
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < 80; ++i) {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->connectToHost(QHostAddress::LocalHost, port);
        }
        QTRY_VERIFY_WITH_TIMEOUT(testing::fileContents(log).contains("hết mô tả tệp"), patienceMs);

        const qint64 pid = program.process().processId();
        const qint64 before = ticksOf(pid);
        QTest::qWait(1000);
        // Spinning on accept would take the whole second.
        QVERIFY2(ticksOf(pid) - before < ::sysconf(_SC_CLK_TCK) / 2, qPrintable(QString::number(ticksOf(pid) - before)));

        clients.clear();
        test::PairingHost late(host);
        QVERIFY(late.registerAs());
        QCOMPARE(testing::fileContents(log).count("hết mô tả tệp"), 1);
    }

    // One refusal of a kind is logged with who it was, the others of the interval counted in one
    // line.
    void refusedConnectionsAreSummedUp()
    {
        ServerOptions options = loopbackOptions();
        options.limits.connectionsPerAddress = 1;
        options.times.refusalSummaryEvery = 2s;
        PairingServer server(options);
        QVERIFY(!server.start());
        const qsizetype logAt = test::TemporaryStreamLog::contents().size();
        test::PairingClient first(server.host());
        QVERIFY(first.waitConnected());
        std::vector<std::unique_ptr<test::PairingClient>> refused;
        for (int i = 0; i < 20; ++i)
            refused.push_back(std::make_unique<test::PairingClient>(server.host()));
        for (const auto& client : refused)
            QVERIFY(client->waitEnded());
        // However the intervals fell, each logged line or count stands for refusals, 20 in all.
        static const QRegularExpression counted(QStringLiteral("(\\d+) × quá nhiều kết nối từ một địa chỉ"));
        const auto tally = [logAt] {
            const QString log = test::TemporaryStreamLog::contents().mid(logAt);
            qsizetype lines = log.count(QStringLiteral("mở quá nhiều kết nối — bỏ"));
            qsizetype total = lines;
            for (auto it = counted.globalMatch(log); it.hasNext();)
                total += it.next().captured(1).toInt();
            return std::pair(lines, total);
        };
        QTRY_COMPARE_WITH_TIMEOUT(tally().second, qsizetype(20), patienceMs);
        QVERIFY2(tally().first <= 3, qPrintable(QString::number(tally().first)));
    }
};

QTEST_GUILESS_MAIN(ListenersTest)
#include "listeners_test.moc"
