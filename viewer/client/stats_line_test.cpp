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
            line.countFrame();
        line.countBytes(2 * 1024 * 1024);
        QCOMPARE(line.refresh(11.9, QSizeF(1920, 1080), 12.4), std::nullopt);
        const auto first = line.refresh(12.0, QSizeF(1920, 1080), 12.4);
        QVERIFY(first);
        QCOMPARE(in(*first, Lang::vi), (QStringList{"1920×1080", "30.0 fps", "1024 KB/s", "trễ 12 ms"}));
        QCOMPARE(in(*first, Lang::en), (QStringList{"1920×1080", "30.0 fps", "1024 KB/s", "latency 12 ms"}));
        // A new count starts with the refresh.
        line.countFrame();
        const auto second = line.refresh(14.0, QSizeF(1280, 720), 7.6);
        QVERIFY(second);
        QCOMPARE(in(*second, Lang::vi), (QStringList{"1280×720", "0.5 fps", "0 KB/s", "trễ 8 ms"}));
    }

    // A restart forgets what was counted: the next line counts from the restart only.
    void restartForgetsTheCount()
    {
        StatsLine line(10.0);
        for (int i = 0; i < 60; ++i)
            line.countFrame();
        line.countBytes(4 * 1024 * 1024);
        line.restart(30.0);
        QCOMPARE(line.refresh(31.0, QSizeF(1024, 576), 3), std::nullopt);
        for (int i = 0; i < 10; ++i)
            line.countFrame();
        const auto after = line.refresh(32.0, QSizeF(1024, 576), 3);
        QVERIFY(after);
        QCOMPARE(in(*after, Lang::en), (QStringList{"1024×576", "5.0 fps", "0 KB/s", "latency 3 ms"}));
    }
};

QTEST_APPLESS_MAIN(StatsLineTest)
#include "stats_line_test.moc"
