/*
 * Checks MacroblockMap::of on a 1920x1080 picture: each data row gives the areas and the blocks
 * expected to be marked, and the test scans the whole map and compares.
 */
#include "platform/codec/macroblock_map.h"

#include <QTest>

#include <algorithm>

using namespace ryn;

class MacroblockMapTest : public QObject {
    Q_OBJECT

private slots:
    // The blocks marked, as (column, row), for areas of a 1920x1080 picture: 120 columns and 68
    // rows, the last row half outside the picture.
    void marksTheBlocksReached_data()
    {
        QTest::addColumn<QList<QRect>>("areas");
        QTest::addColumn<QList<QPoint>>("marked");
        QTest::newRow("nothing changed") << QList<QRect>{} << QList<QPoint>{};
        // Sample (17, 33) lies in column 17 / 16 = 1 and row 33 / 16 = 2.
        QTest::newRow("one sample") << QList<QRect>{QRect(17, 33, 1, 1)} << QList<QPoint>{{1, 2}};
        QTest::newRow("a block exactly") << QList<QRect>{QRect(32, 16, 16, 16)} << QList<QPoint>{{2, 1}};
        // A width of 17 makes right() 48, one sample into column 3.
        QTest::newRow("one sample past a block") << QList<QRect>{QRect(32, 16, 17, 16)}
                                                 << QList<QPoint>{{2, 1}, {3, 1}};
        QTest::newRow("across a corner") << QList<QRect>{QRect(15, 15, 2, 2)}
                                         << QList<QPoint>{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        // Clipped to 1910..1919 by 1075..1079, which is column 119 and row 67; nothing beyond the
        // picture is marked.
        QTest::newRow("last row, partly outside") << QList<QRect>{QRect(1910, 1075, 40, 40)}
                                                  << QList<QPoint>{{119, 67}};
        // Both areas clip to nothing and are skipped.
        QTest::newRow("outside the picture") << QList<QRect>{QRect(1920, 0, 10, 10), QRect(-20, -20, 10, 10)}
                                             << QList<QPoint>{};
        QTest::newRow("two areas") << QList<QRect>{QRect(0, 0, 1, 1), QRect(1919, 1079, 1, 1)}
                                   << QList<QPoint>{{0, 0}, {119, 67}};
    }

    void marksTheBlocksReached()
    {
        QFETCH(QList<QRect>, areas);
        QFETCH(QList<QPoint>, marked);
        const MacroblockMap map = MacroblockMap::of(areas, QSize(1920, 1080));
        QCOMPARE(map.columns, 120);
        QCOMPARE(map.rows, 68);
        QList<QPoint> found;
        for (int row = 0; row < map.rows; ++row)
            for (int column = 0; column < map.columns; ++column)
                if (map.isChanged(column, row))
                    found.append(QPoint(column, row));
        // The scan finds blocks row by row, so the expected list is put in the same order before
        // the lists are compared.
        std::sort(marked.begin(), marked.end(), [](QPoint a, QPoint b) { return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x()); });
        QCOMPARE(found, marked);
        // The count must agree with what the scan found.
        QCOMPARE(map.changedCount(), marked.size());
    }
};

QTEST_GUILESS_MAIN(MacroblockMapTest)
#include "macroblock_map_test.moc"
