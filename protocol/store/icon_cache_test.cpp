/*
 * Tests IconCache's bound, recency order, file format and handling of damaged files. Each
 * file-backed case uses its own file in a temporary directory, and in-memory caches are made with
 * an empty path. The shared cache is checked through XDG_CACHE_HOME, which is set before its first
 * use. A final case drives one cache from four threads to show that the bound and the key set stay
 * consistent.
 */
#include "protocol/store/icon_cache.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

using namespace ryn;

namespace {

QString keyOf(int i)
{
    return QStringLiteral("hash-%1").arg(i);
}

QByteArray iconOf(int i)
{
    // Distinct short bytes for each number, so a wrong entry shows up in comparisons.
    return QByteArray("\x89PNG-") + QByteArray::number(i);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray tableOfSize(int count)
{
    QJsonObject object;
    for (int i = 0; i < count; ++i)
        object.insert(keyOf(i), QString::fromLatin1(iconOf(i).toBase64()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class IconCacheTest : public QObject {
    Q_OBJECT

    QTemporaryDir caches_;
    int fileCount_ = 0;

    // Each call yields a new file name, so cases never read one another's files.
    QString freshPath() { return caches_.path() + QStringLiteral("/icons-%1.json").arg(++fileCount_); }

private slots:
    void initTestCase()
    {
        QVERIFY(caches_.isValid());
        // This must be set before the first IconCache::shared(), because the shared cache takes
        // its path only once.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(caches_.path() + "/xdg"));
    }

    void sharedCacheLoadsFromTheCachesFolder()
    {
        QVERIFY(QDir().mkpath(caches_.path() + "/xdg/Ryn"));
        // Plants the file where shared() looks, so a hit proves the cache loaded from there.
        writeFile(caches_.path() + "/xdg/Ryn/icons.json", tableOfSize(2));
        QCOMPARE(IconCache::shared().get(keyOf(1)), iconOf(1));
        QCOMPARE(&IconCache::shared(), &IconCache::shared());
    }

    void the401stKeyPushesOutTheLeastRecentlyUsed()
    {
        IconCache cache({});
        for (int i = 0; i < IconCache::capacity; ++i)
            cache.put(keyOf(i), iconOf(i));
        // After 400 puts key 0 is the oldest. This get makes it the newest and leaves key 1 as the
        // oldest.
        QVERIFY(cache.get(keyOf(0)));  // now the most recent; key 1 is the oldest
        // The 401st key gives an excess of one, so only key 1 is removed.
        cache.put(keyOf(400), iconOf(400));

        const QStringList order = cache.thuTu();
        QCOMPARE(order.size(), IconCache::capacity);
        QVERIFY(!order.contains(keyOf(1)));
        QVERIFY(!cache.get(keyOf(1)));
        QCOMPARE(order.first(), keyOf(2));
        QCOMPARE(order.last(), keyOf(400));
        QCOMPARE(order.at(order.size() - 2), keyOf(0));
    }

    void putKeepsThePlaceAndGetMovesToTheEnd()
    {
        IconCache cache({});
        for (int i = 0; i < 3; ++i)
            cache.put(keyOf(i), iconOf(i));
        // Putting an existing key replaces its bytes but keeps its place at the front.
        cache.put(keyOf(0), "new bytes");
        QCOMPARE(cache.thuTu(), (QStringList{keyOf(0), keyOf(1), keyOf(2)}));
        QCOMPARE(cache.get(keyOf(0)), QByteArray("new bytes"));
        QCOMPARE(cache.thuTu(), (QStringList{keyOf(1), keyOf(2), keyOf(0)}));
    }

    void emptyInputAndMissesChangeNothing()
    {
        IconCache cache({});
        cache.put(keyOf(0), iconOf(0));
        cache.put(QString(), iconOf(1));
        cache.put(keyOf(1), QByteArray());
        QVERIFY(!cache.get(keyOf(1)));
        QVERIFY(!cache.get(QString()));
        QCOMPARE(cache.thuTu(), QStringList{keyOf(0)});
    }

    void saveAndLoadRoundTrip()
    {
        const QString path = freshPath();
        {
            IconCache cache(path);
            for (int i = 0; i < 5; ++i)
                cache.put(keyOf(i), iconOf(i));
            cache.save();
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        // Compact JSON contains no newlines.
        QVERIFY(!saved.contains('\n'));
        const QJsonObject object = QJsonDocument::fromJson(saved).object();
        QCOMPARE(object.size(), 5);
        QCOMPARE(object.value(keyOf(3)).toString(), QString::fromLatin1(iconOf(3).toBase64()));

        IconCache loaded(path);
        QStringList order = loaded.thuTu();
        // The loaded order comes from a hash and is arbitrary, so only the set of keys is
        // compared.
        order.sort();
        QCOMPARE(order, (QStringList{keyOf(0), keyOf(1), keyOf(2), keyOf(3), keyOf(4)}));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(loaded.get(keyOf(i)), iconOf(i));
    }

    void aLargeFileLoadsWholeAndTheNextPutTrims_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("500") << 500;
        QTest::newRow("20000") << 20000;
    }

    void aLargeFileLoadsWholeAndTheNextPutTrims()
    {
        QFETCH(int, count);
        const QString path = freshPath();
        writeFile(path, tableOfSize(count));
        IconCache cache(path);
        const QStringList loaded = cache.thuTu();
        QCOMPARE(loaded.size(), count);

        cache.put("fresh", "bytes");
        const QStringList order = cache.thuTu();
        QCOMPARE(order.size(), IconCache::capacity);
        // Only the last 399 loaded keys survive, in their loaded order, followed by the new key.
        // For 500 keys that is loaded.mid(101).
        QCOMPARE(order.mid(0, IconCache::capacity - 1), loaded.mid(count - IconCache::capacity + 1));
        QCOMPARE(order.last(), QStringLiteral("fresh"));
        QVERIFY(!cache.get(loaded.first()));
    }

    void aDamagedFileGivesAnEmptyCache_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("not json") << QByteArray("\x00\xff garbage", 11);
        QTest::newRow("truncated") << tableOfSize(3).chopped(5);
        QTest::newRow("array") << QByteArray(R"(["aGVsbG8="])");
        QTest::newRow("number value") << QByteArray(R"({"a":"aGVsbG8=","b":7})");
        QTest::newRow("null value") << QByteArray(R"({"a":null})");
        QTest::newRow("object value") << QByteArray(R"({"a":{"b":"aGVsbG8="}})");
        QTest::newRow("bad base64") << QByteArray(R"({"a":"aGVsbG8=","b":"not base64!"})");
        QTest::newRow("non-latin base64") << QByteArray(R"({"a":"aGVsbG8é"})");
        QTest::newRow("base64 without its padding") << QByteArray(R"({"a":"aGVsbG8"})");
        // 100,000 open brackets must fail to parse rather than produce a table.
        QTest::newRow("deep nesting") << QByteArray(100000, '[');
    }

    void aDamagedFileGivesAnEmptyCache()
    {
        QFETCH(QByteArray, contents);
        const QString path = freshPath();
        writeFile(path, contents);
        IconCache cache(path);
        QVERIFY(cache.thuTu().isEmpty());
        QVERIFY(!cache.get("a"));
    }

    void aMissingFileOrFolderIsNoError()
    {
        const QString path = caches_.path() + "/absent/icons.json";
        IconCache cache(path);
        QVERIFY(cache.thuTu().isEmpty());
        cache.put("a", "b");
        cache.save();
        // The folder does not exist, so save writes nothing and raises no error.
        QVERIFY(!QFile::exists(path));
    }

    void concurrentUseKeepsTheBound()
    {
        IconCache cache({});
        std::vector<std::thread> threads;
        // Four threads each put 500 distinct keys, 2,000 in all, and each gets earlier keys that
        // may already have been evicted.
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&cache, t] {
                for (int i = 0; i < 500; ++i) {
                    cache.put(keyOf(t * 1000 + i), iconOf(i));
                    cache.get(keyOf(t * 1000 + i / 2));
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        const QStringList order = cache.thuTu();
        QCOMPARE(order.size(), IconCache::capacity);
        // A set of the same size shows that no key appears twice in the order.
        QCOMPARE(QSet<QString>(order.begin(), order.end()).size(), IconCache::capacity);
        for (const QString& key : order)
            QVERIFY(cache.get(key));
    }
};

QTEST_GUILESS_MAIN(IconCacheTest)
#include "icon_cache_test.moc"
