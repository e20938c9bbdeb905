/*
 * Checks the program log under a temporary XDG_STATE_HOME: its default place and private modes,
 * the line format, the cut at the size limit, whole lines from two writing threads, a chosen file,
 * rotation into numbered files, and silent loss when the file cannot be opened. init removes the
 * default log before each test, so each starts with no file.
 */
#include "base/stream_log.h"

#include "base/testing/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <thread>

using namespace ryn;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class StreamLogTest : public QObject {
    Q_OBJECT

    QTemporaryDir state_;

private slots:
    void initTestCase()
    {
        QVERIFY(state_.isValid());
        // The location is fixed on first use, so it is pointed at the temporary folder first.
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path() + "/nested/state"));
    }

    void init() { QFile::remove(streamLogFile()); }

    void firstLineCreatesPrivateFolderAndFile()
    {
        const QString file = streamLogFile();
        QCOMPARE(file, state_.path() + "/nested/state/Ryn/stream.log");
        streamLog(QStringLiteral("phiên bắt đầu"));
        QCOMPARE(testing::fileMode(QFileInfo(file).absolutePath()), mode_t(0700));
        QCOMPARE(testing::fileMode(file), mode_t(0600));
        const QString line = QString::fromUtf8(testing::fileContents(file));
        static const QRegularExpression format(
            QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\+0000\\] phiên bắt đầu\\n$"));
        QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
    }

    void emptyTextWritesOnlyTheStamp()
    {
        streamLog(QString());
        const QByteArray line = testing::fileContents(streamLogFile());
        // 29 bytes: the bracket, the 19-character stamp, " +0000] " and the line feed.
        QCOMPARE(line.size(), qsizetype(29));
        QVERIFY(line.endsWith("+0000] \n"));
    }

    void cutAtTheSizeLimit_data()
    {
        QTest::addColumn<qint64>("existing");
        QTest::addColumn<qint64>("keptBeforeLine");
        // A file exactly at maxSize is not past it and is appended to as it stands; one byte more
        // makes the cut to keptSize.
        QTest::newRow("at the limit, appended") << StreamLogLimits::maxSize << StreamLogLimits::maxSize;
        QTest::newRow("one past, cut") << StreamLogLimits::maxSize + 1 << StreamLogLimits::keptSize;
    }

    void cutAtTheSizeLimit()
    {
        QFETCH(qint64, existing);
        QFETCH(qint64, keptBeforeLine);
        QByteArray old(existing, 'a');
        // Mark the tail so the kept part can be told from the dropped one.
        for (qint64 i = 0; i < existing; ++i)
            old[i] = char('a' + (existing - i) % 26);
        // Made 0644 so that a cut shows in the mode: the cut file is created 0600, while a file
        // only appended to keeps 0644.
        writeFile(streamLogFile(), old);
        ::chmod(QFile::encodeName(streamLogFile()).constData(), 0644);

        streamLog(QStringLiteral("mới"));
        const QByteArray now = testing::fileContents(streamLogFile());
        const qint64 lineSize = now.size() - keptBeforeLine;
        QVERIFY(now.endsWith("] mới\n"));
        QCOMPARE(now.left(keptBeforeLine), old.right(keptBeforeLine));
        // Every stamp has the same length, so a fixed date gives the expected size: 28 bytes of
        // prefix, 4 for "mới" in UTF-8, and the line feed.
        QCOMPARE(lineSize, qint64(QByteArray("[2026-01-01 00:00:00 +0000] mới\n").size()));
        if (keptBeforeLine < existing)
            QCOMPARE(testing::fileMode(streamLogFile()), mode_t(0600));
    }

    void twoThreadsNeverTearLines()
    {
        const QString a(300, QLatin1Char('A'));
        const QString b(300, QLatin1Char('B'));
        // Enough lines to pass the limit several times, so cuts happen while both write.
        constexpr int perThread = 1200;
        // Each line is 329 bytes (28 of prefix, 300 letters, line feed), so 2400 lines come to
        // about 790,000 bytes against the 524,288-byte limit.
        std::thread first([&] { for (int i = 0; i < perThread; ++i) streamLog(a); });
        std::thread second([&] { for (int i = 0; i < perThread; ++i) streamLog(b); });
        first.join();
        second.join();

        const QList<QByteArray> lines = testing::fileContents(streamLogFile()).split('\n');
        QVERIFY(lines.size() > 100);
        // The first kept line may be partial after a cut; every other line is whole.
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            // Dropping the 28-byte prefix must leave one thread's whole run of 300 letters.
            const QByteArray text = lines[i].mid(28);
            QVERIFY2(text == a.toLatin1() || text == b.toLatin1(), lines[i].left(60).constData());
        }
        // The file ends with a line feed, so the split leaves an empty last element, which the
        // loop skips.
        QVERIFY(lines.last().isEmpty());
    }

    void chosenFileTakesTheLines()
    {
        const QString defaultFile = streamLogFile();
        const QString chosen = state_.path() + QStringLiteral("/server.log");
        setStreamLogFile(chosen);
        streamLog(QStringLiteral("elsewhere"));
        // An empty name restores the default place; the default file must not exist, since init
        // removed it and nothing was logged there.
        setStreamLogFile(QString());
        QCOMPARE(streamLogFile(), defaultFile);
        QVERIFY(testing::fileContents(chosen).endsWith("] elsewhere\n"));
        QCOMPARE(testing::fileMode(chosen), mode_t(0600));
        QVERIFY(!QFile::exists(defaultFile));
    }

    // A program's own log keeps whole files of history, as many as it was given, and no more.
    void rotatedFilesKeepTheHistory()
    {
        const QString chosen = state_.path() + QStringLiteral("/rotated.log");
        setStreamLogFile(chosen, StreamLogRotation{1000, 2});
        const QString line(100, QLatin1Char('x'));
        for (int i = 0; i < 40; ++i)
            streamLog(QStringLiteral("%1 ").arg(i, 2, 10, QLatin1Char('0')) + line);
        setStreamLogFile(QString());
        const QByteArray newest = testing::fileContents(chosen);
        const QByteArray older = testing::fileContents(chosen + QStringLiteral(".1"));
        const QByteArray oldest = testing::fileContents(chosen + QStringLiteral(".2"));
        QVERIFY(!QFile::exists(chosen + QStringLiteral(".3")));
        // Each file is whole lines up to just past the size; together they run on without a gap.
        for (const QByteArray& file : {newest, older, oldest}) {
            QVERIFY(file.size() > 1000 && file.size() <= 1000 + 132);
            QVERIFY(file.endsWith("x\n"));
        }
        QVERIFY(newest.contains("] 39 "));
        // The first number in the newest file, 32, must follow the last in the one before, 31.
        const int firstNewest = newest.mid(newest.indexOf("] ") + 2, 2).toInt();
        const int lastOlder = older.mid(older.lastIndexOf("] ") + 2, 2).toInt();
        QCOMPARE(lastOlder + 1, firstNewest);
        QCOMPARE(testing::fileMode(chosen), mode_t(0600));
    }

    void unwritableLocationIsSilent()
    {
        writeFile(streamLogFile(), "x");
        const QString folder = QFileInfo(streamLogFile()).absolutePath();
        QFile::remove(streamLogFile());
        // A folder where the file should be: opening fails, and the call just returns.
        QVERIFY(QDir(folder).mkdir(QStringLiteral("stream.log")));
        streamLog(QStringLiteral("lost"));
        QVERIFY(QDir(folder).rmdir(QStringLiteral("stream.log")));
        streamLog(QStringLiteral("kept"));
        QVERIFY(testing::fileContents(streamLogFile()).endsWith("] kept\n"));
    }
};

QTEST_GUILESS_MAIN(StreamLogTest)
#include "stream_log_test.moc"
