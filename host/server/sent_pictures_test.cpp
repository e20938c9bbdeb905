#include "host/server/sent_pictures.h"

#include <QTest>

using namespace ryn;
using Lang = L10n::Lang;

// The host panel's account of the pictures sent: the latest size, and the rate over the last two
// seconds, which falls to nothing once pictures stop.
class SentPicturesTest : public QObject {
    Q_OBJECT

private slots:
    void sizeAndRate()
    {
        SentPictures sent;
        QCOMPARE(sent.line(10), std::nullopt);
        for (int i = 0; i < 30; ++i)
            sent.pictureSent(QSize(1920, 1080), 10 + i / 30.0);
        // A narrower picture after a width step: the line tells the newest size.
        for (int i = 0; i < 30; ++i)
            sent.pictureSent(QSize(1024, 576), 11 + i / 30.0);
        QCOMPARE(sent.line(11.99)->in(Lang::en), QStringLiteral("1024×576 · 30.0 fps"));
        QCOMPARE(sent.line(11.99)->in(Lang::vi), QStringLiteral("1024×576 · 30.0 fps"));
        QVERIFY(sent.counting(11.99));
        // A second later the first second's pictures are out of the window; two seconds after the
        // last, the rate is nothing and nothing is counted any more.
        QCOMPARE(sent.line(12.99)->in(Lang::en), QStringLiteral("1024×576 · 15.0 fps"));
        QVERIFY(sent.counting(12.99));
        QCOMPARE(sent.line(14.0)->in(Lang::en), QStringLiteral("1024×576 · 0.0 fps"));
        QVERIFY(!sent.counting(14.0));
    }

    // Pictures the link holds narrower than the quality chosen say so.
    void heldByTheLink()
    {
        SentPictures sent;
        for (int i = 0; i < 30; ++i)
            sent.pictureSent(QSize(1280, 720), 10 + i / 30.0);
        QCOMPARE(sent.line(10.99, true)->in(Lang::en), QStringLiteral("1280×720 · held by the link"));
        QCOMPARE(sent.line(10.99, true)->in(Lang::vi), QString::fromUtf8("1280×720 · đường truyền giữ lại"));
        QCOMPARE(sent.line(10.99)->in(Lang::en), QStringLiteral("1280×720 · 15.0 fps"));
    }

    // Pictures of no known size (a compressor not yet open) are not told; a new guest starts
    // with nothing.
    void unknownSizeAndClear()
    {
        SentPictures sent;
        sent.pictureSent(QSize(), 5);
        QCOMPARE(sent.line(5), std::nullopt);
        sent.pictureSent(QSize(800, 600), 5.5);
        QVERIFY(sent.line(5.5));
        sent.clear();
        QCOMPARE(sent.line(5.5), std::nullopt);
        QVERIFY(!sent.counting(5.5));
    }
};

QTEST_APPLESS_MAIN(SentPicturesTest)
#include "sent_pictures_test.moc"
