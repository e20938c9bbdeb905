#include "viewer/client/stats_line.h"

#include <QTest>

using ryn::StatsLine;
using ryn::UserText;
using Lang = ryn::L10n::Lang;

namespace {

// The figures in one language, as the bar shows them: each whole, apart.
QStringList in(const QList<UserText>& figures, Lang lang)
{
    QStringList texts;
    for (const UserText& figure : figures)
        texts << figure.in(lang);
    return texts;
}

} // namespace

class StatsLineTest : public QObject {
    Q_OBJECT

private slots:
    void refreshesEveryTwoSeconds()
    {
        StatsLine line(10.0);
        for (int i = 0; i < 60; ++i)
            line.countFrame(i / 30.0, 30, 11.9);
        line.countBytes(2 * 1024 * 1024);
        QCOMPARE(line.refresh(11.9, QSizeF(1920, 1080), 12.4), std::nullopt);
        const auto first = line.refresh(12.0, QSizeF(1920, 1080), 12.4);
        QVERIFY(first);
        QCOMPARE(in(*first, Lang::vi), (QStringList{"1920×1080", "30.0 fps", "1024 KB/s", "trễ 12 ms"}));
        QCOMPARE(in(*first, Lang::en), (QStringList{"1920×1080", "30.0 fps", "1024 KB/s", "latency 12 ms"}));
        // A new count starts with the refresh.
        line.countFrame(10.0, 30, 13.9);
        const auto second = line.refresh(14.0, QSizeF(1280, 720), 7.6);
        QVERIFY(second);
        QCOMPARE(in(*second, Lang::vi), (QStringList{"1280×720", "0.5 fps", "0 KB/s", "trễ 8 ms"}));
    }

    // A picture of another size is told at once, with the rates counted for the last line; the
    // count goes on to the next line's time, in which the pictures stopped coming for 1.45 s.
    void aNewSizeIsToldAtOnce()
    {
        StatsLine line(10.0);
        for (int i = 0; i < 60; ++i)
            line.countFrame(i / 30.0, 30, 11.9);
        QVERIFY(line.refresh(12.0, QSizeF(1920, 1080), 12.4));
        QCOMPARE(line.refresh(12.5, QSizeF(1920, 1080), 12.4), std::nullopt);
        for (int i = 60; i < 80; ++i)
            line.countFrame(i / 30.0, 30, 12.55);
        const auto resized = line.refresh(12.6, QSizeF(1280, 720), 12.4);
        QVERIFY(resized);
        QCOMPARE(in(*resized, Lang::en), (QStringList{"1280×720", "30.0 fps", "0 KB/s", "latency 12 ms"}));
        QCOMPARE(line.refresh(13.0, QSizeF(1280, 720), 12.4), std::nullopt);
        const auto next = line.refresh(14.0, QSizeF(1280, 720), 12.4);
        QVERIFY(next);
        QCOMPARE(in(*next, Lang::en), (QStringList{"1280×720", "9.6 fps", "0 KB/s", "latency 12 ms"}));
    }

    // A restart forgets what was counted: the next line counts from the restart only.
    void restartForgetsTheCount()
    {
        StatsLine line(10.0);
        for (int i = 0; i < 60; ++i)
            line.countFrame(i / 30.0, 30, 11.0);
        line.countBytes(4 * 1024 * 1024);
        line.restart(30.0);
        QCOMPARE(line.refresh(31.0, QSizeF(1024, 576), 3), std::nullopt);
        for (int i = 0; i < 10; ++i)
            line.countFrame(50 + i / 30.0, 30, 31.9);
        const auto after = line.refresh(32.0, QSizeF(1024, 576), 3);
        QVERIFY(after);
        QCOMPARE(in(*after, Lang::en), (QStringList{"1024×576", "5.0 fps", "0 KB/s", "latency 3 ms"}));
    }

    // Frames held up on the way come in with the next ones: 64 in the 2 s of a line are the
    // capture's 30 a second, not 32.
    void aBurstIsNoFasterThanTheCapture()
    {
        StatsLine line(10.0);
        for (int i = 0; i < 64; ++i)
            line.countFrame(i / 30.0, 30, 10.1 + i / 33.0);
        const auto figures = line.refresh(12.0, QSizeF(1920, 1080), 5);
        QVERIFY(figures);
        QCOMPARE(in(*figures, Lang::en).at(1), QStringLiteral("30.0 fps"));
    }
};

QTEST_APPLESS_MAIN(StatsLineTest)
#include "stats_line_test.moc"
