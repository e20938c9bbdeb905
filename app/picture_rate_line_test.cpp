#include "app/picture_rate_line.h"

#include <QTest>

using ryn::PictureRateLine;

// What a screen without a window writes of the pictures it decodes, second by second.
class PictureRateLineTest : public QObject {
    Q_OBJECT

private slots:
    void lines_data()
    {
        QTest::addColumn<QList<int>>("seconds");
        QTest::addColumn<QList<int>>("written");
        // An idle host as a viewer sees it: the key frame asked for after 3 s without one.
        QTest::newRow("a still screen's odd pictures are no motion")
            << QList<int>{0, 1, 0, 0, 2, 0, 0, 1, 1, 0, 0, 2, 0, 0, 1, 1, 0, 0, 2} << QList<int>{1, 0};
        QTest::newRow("one picture a second other second") << QList<int>{1, 0, 1, 0, 1, 0, 1, 0} << QList<int>{1};
        QTest::newRow("a moving screen's small swings")
            << QList<int>{30, 28, 31, 29, 30, 27, 30} << QList<int>{30};
        QTest::newRow("slower and faster, markedly") << QList<int>{30, 20, 19, 30, 60} << QList<int>{30, 20, 30, 60};
        QTest::newRow("a stop is two still seconds") << QList<int>{30, 0, 30, 0, 0, 0, 0} << QList<int>{30, 0};
        QTest::newRow("moving again is three seconds with pictures")
            << QList<int>{30, 0, 0, 25, 25, 25, 24} << QList<int>{30, 0, 25};
        QTest::newRow("a burst of one second on a still screen") << QList<int>{30, 0, 0, 12, 0, 0} << QList<int>{30, 0};
        QTest::newRow("a blinking cursor") << QList<int>{5, 0, 0, 2, 1, 2, 2, 1, 0, 0} << QList<int>{5, 0, 2, 0};
        QTest::newRow("pictures late to come") << QList<int>{0, 0, 0, 1, 0, 1} << QList<int>{0, 1};
        QTest::newRow("nothing ever") << QList<int>{0, 0, 0, 0, 0} << QList<int>{0};
    }

    void lines()
    {
        QFETCH(QList<int>, seconds);
        QFETCH(QList<int>, written);
        PictureRateLine line;
        QList<int> lines;
        for (const int pictures : seconds) {
            if (const std::optional<int> figure = line.second(pictures))
                lines << *figure;
        }
        QCOMPARE(lines, written);
    }

    // A new session's first pictures are told, whatever the last one ended on.
    void aNewSessionStartsAfresh()
    {
        PictureRateLine line;
        QCOMPARE(line.second(1), std::optional<int>(1));
        QCOMPARE(line.second(1), std::nullopt);
        line.restart();
        QCOMPARE(line.second(1), std::optional<int>(1));
    }
};

QTEST_APPLESS_MAIN(PictureRateLineTest)
#include "picture_rate_line_test.moc"
