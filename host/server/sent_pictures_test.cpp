#include "host/server/sent_pictures.h"

#include <QTest>

#include <functional>

using namespace ryn;
using Lang = L10n::Lang;

namespace {

const QSize size(1024, 576);

struct Sent {
    double captured = 0;
    double left = 0;
};
using Departures = QList<Sent>;

// A capture at `fps` from `from` until `until`, each picture leaving when `leave` says.
Departures capture(double fps, double from, double until,
                   const std::function<double(double captured)>& leave = [](double captured) { return captured + 0.01; })
{
    Departures sent;
    for (int k = 0; from + k / fps < until - 1e-9; ++k)
        sent.append({from + k / fps, leave(from + k / fps)});
    return sent;
}

QString told(double perSecond)
{
    return QStringLiteral("1024×576 · %1 fps").arg(perSecond, 0, 'f', 1);
}

} // namespace

Q_DECLARE_METATYPE(Departures)

// The host panel's account of the pictures sent: the newest size, and the rate read each second,
// counted by the pictures' capture times as the viewer counts the ones it receives.
class SentPicturesTest : public QObject {
    Q_OBJECT

private slots:
    // However the pictures bunch on their way out (the main thread that counts them held up, the
    // second's tick late), the line never tells more than the capture takes; a pause ends a count,
    // and the motion after it is counted from its first picture, not over the pause.
    void neverAboveTheCapture_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<Departures>("sent");
        QTest::addColumn<QList<double>>("readings");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("30 a second") << 30.0 << capture(30, 0, 4) << QList<double>{1, 2, 3}
                                     << QStringList{told(30), told(30), told(30)};
        QTest::newRow("60 a second, the tick late") << 60.0 << capture(60, 0, 4) << QList<double>{1.3, 2.6, 3.9}
                                                    << QStringList{told(60), told(60), told(60)};
        // The thread that counts them held up for a quarter of a second: the pictures captured
        // meanwhile leave at once, and a count by the time they left would tell 36 a second for the
        // two seconds after.
        QTest::newRow("held up on the way out")
            << 30.0 << capture(30, 0, 4, [](double captured) { return captured >= 0.8 && captured < 1.25 ? 1.25 : captured + 0.01; })
            << QList<double>{1, 2, 3.2} << QStringList{told(24.2), told(30), told(30)};
        QTest::newRow("motion after a pause")
            << 30.0 << (capture(30, 0, 1) + capture(30, 60, 62)) << QList<double>{1, 2, 3, 61, 62}
            << QStringList{told(30), told(0), told(0), told(30), told(30)};
    }

    void neverAboveTheCapture()
    {
        QFETCH(double, fps);
        QFETCH(Departures, sent);
        QFETCH(QList<double>, readings);
        QFETCH(QStringList, lines);
        SentPictures pictures(0);
        QStringList shown;
        qsizetype next = 0;
        for (const double reading : readings) {
            for (; next < sent.size() && sent[next].left <= reading; ++next)
                pictures.pictureSent(size, sent[next].captured, fps, sent[next].left);
            pictures.readRate(reading);
            shown << pictures.line()->in(Lang::en);
        }
        QCOMPARE(shown, lines);
    }

    // The line tells the newest size at once, in both languages; two seconds after the last
    // picture nothing is counted any more.
    void sizeAndCounting()
    {
        SentPictures sent(10);
        QCOMPARE(sent.line(), std::nullopt);
        for (const Sent& picture : capture(30, 10, 11))
            sent.pictureSent(QSize(1920, 1080), picture.captured, 30, picture.left);
        // A narrower picture after a width step.
        for (const Sent& picture : capture(30, 11, 12))
            sent.pictureSent(size, picture.captured, 30, picture.left);
        QCOMPARE(sent.line()->in(Lang::en), told(0));
        sent.readRate(12);
        QCOMPARE(sent.line()->in(Lang::en), told(30));
        QCOMPARE(sent.line()->in(Lang::vi), told(30));
        QVERIFY(sent.counting(13.9));
        QVERIFY(!sent.counting(14.0));
    }

    // Pictures the link holds narrower than the quality chosen say so, in place of their rate.
    void heldByTheLink()
    {
        SentPictures sent(10);
        for (const Sent& picture : capture(30, 10, 11))
            sent.pictureSent(QSize(1280, 720), picture.captured, 30, picture.left);
        sent.readRate(11);
        QCOMPARE(sent.line(true)->in(Lang::en), QStringLiteral("1280×720 · held by the link"));
        QCOMPARE(sent.line(true)->in(Lang::vi), QString::fromUtf8("1280×720 · đường truyền giữ lại"));
        QCOMPARE(sent.line()->in(Lang::en), QStringLiteral("1280×720 · 30.0 fps"));
    }

    // Pictures of no known size (a compressor not yet open) are not told; a new guest starts
    // with nothing.
    void unknownSizeAndClear()
    {
        SentPictures sent(5);
        sent.pictureSent(QSize(), 5, 30, 5);
        QCOMPARE(sent.line(), std::nullopt);
        sent.pictureSent(QSize(800, 600), 5.5, 30, 5.5);
        QVERIFY(sent.line());
        sent.clear();
        QCOMPARE(sent.line(), std::nullopt);
        QVERIFY(!sent.counting(5.5));
    }
};

QTEST_APPLESS_MAIN(SentPicturesTest)
#include "sent_pictures_test.moc"
