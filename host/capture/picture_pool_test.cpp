#include "host/capture/picture_pool.h"

#include <QTest>

#include <cstring>
#include <optional>

using namespace ryn;

class PicturePoolTest : public QObject {
    Q_OBJECT

private slots:
    // A picture let go comes back, memory and generation, for the next picture of its size; one
    // still held is never handed out twice.
    void reusesWhatWasLetGo()
    {
        PicturePool pool;
        PicturePool::Writable first = pool.take(QSize(640, 480));
        *first.generation = 7;
        const quint8* memory = first.luma;
        PicturePool::Writable second = pool.take(QSize(640, 480));
        QVERIFY(second.luma != memory);
        QCOMPARE(*second.generation, quint64(0));
        first = {};
        const PicturePool::Writable again = pool.take(QSize(640, 480));
        QCOMPARE(again.luma, memory);
        QCOMPARE(*again.generation, quint64(7));
    }

    // Of the idle pictures of the size asked for, the one of the newest generation.
    void newestGenerationFirst()
    {
        PicturePool pool;
        {
            PicturePool::Writable a = pool.take(QSize(320, 240));
            PicturePool::Writable b = pool.take(QSize(320, 240));
            PicturePool::Writable c = pool.take(QSize(320, 240));
            *a.generation = 3;
            *b.generation = 9;
            *c.generation = 5;
        }
        QCOMPARE(*pool.take(QSize(320, 240)).generation, quint64(9));
    }

    void sizeChange_data()
    {
        QTest::addColumn<QSize>("next");
        QTest::addColumn<bool>("sameMemory");
        QTest::newRow("smaller: the memory serves") << QSize(1024, 576) << true;
        QTest::newRow("larger: fresh memory") << QSize(2560, 1440) << false;
    }

    // After the size changes, a smaller picture takes the memory of a larger idle one, holding
    // nothing known and laid out for its own size; a larger one needs memory of its own.
    void sizeChange()
    {
        QFETCH(QSize, next);
        QFETCH(bool, sameMemory);
        PicturePool pool;
        const quint8* memory = nullptr;
        {
            PicturePool::Writable old = pool.take(QSize(1920, 1080));
            *old.generation = 4;
            memory = old.luma;
        }
        const PicturePool::Writable now = pool.take(next);
        QCOMPARE(now.luma == memory, sameMemory);
        QCOMPARE(*now.generation, quint64(0));
        QCOMPARE(now.picture.width, next.width());
        QCOMPARE(now.picture.height, next.height());
        QCOMPARE(now.picture.lumaStride % PictureScaler::rowAlignment, 0);
        QVERIFY(now.picture.lumaStride >= next.width());
        QCOMPARE(now.chroma, now.luma + qsizetype(now.picture.lumaStride) * next.height());
        // Every sample of the picture is writable.
        std::memset(now.luma, 16, size_t(now.picture.lumaStride) * size_t(next.height()) * 3 / 2);
    }

    // Pictures may outlive their pool; then they are freed when let go.
    void picturesOutliveThePool()
    {
        std::optional<PicturePool::Writable> held;
        {
            PicturePool pool;
            held = pool.take(QSize(64, 64));
        }
        std::memset(held->luma, 1, 64);
        held.reset();
    }
};

QTEST_GUILESS_MAIN(PicturePoolTest)
#include "picture_pool_test.moc"
