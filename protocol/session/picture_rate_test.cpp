#include "protocol/session/picture_rate.h"

#include <QList>
#include <QTest>

#include <algorithm>
#include <cmath>

using ryn::PictureRate;

namespace {

constexpr double captureFps = 30;

struct Picture {
    double captured = 0;
    double arrived = 0;
};
using Pictures = QList<Picture>;

// A capture at `fps` from `from` until `until`, each picture arriving `delay` after it was taken.
Pictures steady(double from, double until, double fps = captureFps, double delay = 0.02)
{
    Pictures pictures;
    for (int k = 0; from + k / fps < until - 1e-9; ++k)
        pictures.append({from + k / fps, from + k / fps + delay});
    return pictures;
}

Pictures arriving(Pictures pictures, const std::function<double(const Picture&)>& at)
{
    for (Picture& picture : pictures)
        picture.arrived = at(picture);
    return pictures;
}

QList<double> every(double period, int count)
{
    QList<double> times;
    for (int i = 1; i <= count; ++i)
        times.append(period * i);
    return times;
}

} // namespace

Q_DECLARE_METATYPE(Pictures)

class PictureRateTest : public QObject {
    Q_OBJECT

private slots:
    // How pictures come and when the figure is read; a 30 fps capture counted from 0. No reading
    // is ever above the capture's rate, whatever the arrivals.
    void neverAboveTheCapture_data()
    {
        QTest::addColumn<Pictures>("pictures");
        QTest::addColumn<QList<double>>("readings");
        QTest::addColumn<QList<double>>("expected");

        const Pictures moving = steady(0, 4);
        QTest::newRow("steady") << moving << every(1.01, 3) << QList<double>{29.7, 30, 30};
        // A timer that goes off late on a busy machine: 39 pictures in 1.3 s are 30 a second.
        QTest::newRow("read late") << moving << QList<double>{1.3, 2.6, 3.9} << QList<double>{30, 30, 30};
        QTest::newRow("held up on the way, then all at once")
            << arriving(moving, [](const Picture& p) { return p.captured >= 1 && p.captured < 2 ? 2.3 : p.arrived; })
            << every(1.01, 3) << QList<double>{29.7, 0.99, 30};
        // Ten pictures at once three times a second, read twice a second: 20 in one half second
        // are still 30 a second.
        QTest::newRow("in bunches")
            << arriving(moving, [](const Picture& p) { return std::floor(p.captured * 3 + 1) / 3 + 0.001; })
            << every(0.5, 7) << QList<double>{20, 30, 30, 30, 30, 30, 30};
        Pictures madeUp = moving;
        for (qsizetype k = 5; k < madeUp.size(); k += 10) {
            madeUp[k].captured += 0.4 / captureFps;
            madeUp[k].arrived += 0.4 / captureFps;
        }
        QTest::newRow("the capture makes up a late picture")
            << madeUp << every(0.5, 7) << QList<double>{29.22, 28.48, 29.22, 28.48, 29.22, 28.48, 29.22};
        QTest::newRow("the capture runs ahead of its rate") << steady(0, 4, captureFps * 1.05) << every(1.01, 3)
                                                            << QList<double>{30, 30, 30};
        // 15 pictures in the half second before they stop are 15 a second over that second.
        QTest::newRow("motion that stops") << steady(0, 1.5) << every(1.01, 3) << QList<double>{29.7, 15, 0};
        QTest::newRow("a still screen") << Pictures{{0, 0.02}, {3, 3.02}, {6, 6.02}} << every(1, 7)
                                        << QList<double>{1, 0, 0, 1, 0, 0, 1};
        QTest::newRow("motion after a long pause") << (Pictures{{0, 0.02}} + steady(60, 62.5))
                                                   << QList<double>{1, 60.51, 61.52, 62.53}
                                                   << QList<double>{1, 0.25, 30, 30};
        Pictures again;
        for (const Picture& picture : moving)
            again << picture << Picture{picture.captured, picture.arrived + 0.001}
                  << Picture{picture.captured - 0.05, picture.arrived + 0.002};
        QTest::newRow("copies and pictures passed over") << again << every(1.01, 3) << QList<double>{29.7, 30, 30};
        QTest::newRow("the host's clock began again") << (steady(0, 2) + steady(-500, -498, captureFps, 502.02))
                                                      << every(1.01, 3) << QList<double>{29.7, 30, 30};
    }

    void neverAboveTheCapture()
    {
        QFETCH(Pictures, pictures);
        QFETCH(QList<double>, readings);
        QFETCH(QList<double>, expected);
        std::stable_sort(pictures.begin(), pictures.end(),
                         [](const Picture& a, const Picture& b) { return a.arrived < b.arrived; });
        PictureRate rate(0);
        QList<double> figures;
        qsizetype next = 0;
        for (const double reading : readings) {
            for (; next < pictures.size() && pictures[next].arrived <= reading; ++next)
                rate.count(pictures[next].captured, captureFps, pictures[next].arrived);
            figures.append(rate.read(reading));
        }
        for (qsizetype i = 0; i < figures.size(); ++i) {
            QVERIFY2(figures[i] <= captureFps * (1 + 1e-12), qPrintable(QString::number(figures[i], 'g', 17)));
            QVERIFY2(std::abs(figures[i] - expected[i]) < 0.006,
                     qPrintable(QStringLiteral("reading %1: %2, not %3").arg(i).arg(figures[i]).arg(expected[i])));
        }
    }

    // Without the capture's rate a burst still counts by its capture times: 60 pictures come in
    // 0.2 s, taken over 59 intervals.
    void aBurstWithoutTheRate()
    {
        PictureRate rate(0);
        for (const Picture& picture : steady(0, 2))
            rate.count(picture.captured, 0, 0.1);
        QVERIFY(std::abs(rate.read(0.2) - 60 / (59 / captureFps)) < 1e-9);
    }

    void restartForgetsTheCount()
    {
        PictureRate rate(0);
        for (const Picture& picture : steady(0, 1))
            rate.count(picture.captured, captureFps, picture.arrived);
        rate.restart(5);
        QCOMPARE(rate.read(6), 0.0);
        rate.count(0.5, captureFps, 6.5);
        QCOMPARE(rate.read(7), 1.0);
    }
};

QTEST_GUILESS_MAIN(PictureRateTest)
#include "picture_rate_test.moc"
