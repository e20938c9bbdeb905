// Reading words off the screen as the program tests do: tesseract, given the picture as print,
// reads notices drawn as the windows draw them, in colour on dark, grey on a translucent bar
// over a coloured picture and dark on a light panel; the words it reads compare as a person
// compares them, past the reader's slips but never taking one notice for another.
#include "e2e/testing/shown_text.h"

#include <QFont>
#include <QPainter>
#include <QTest>

using namespace ryn;

namespace {

const QString kicked = QStringLiteral("Another computer just connected to the other one — only one can watch at a time");

// The host's four coloured quadrants as a viewer's window shows them.
QImage quadrants(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    const int halfWidth = size.width() / 2;
    const int halfHeight = size.height() / 2;
    painter.fillRect(0, 0, halfWidth, halfHeight, QColor(0xe5, 0x39, 0x35));
    painter.fillRect(halfWidth, 0, size.width() - halfWidth, halfHeight, QColor(0x43, 0xa0, 0x47));
    painter.fillRect(0, halfHeight, halfWidth, size.height() - halfHeight, QColor(0x1e, 0x88, 0xe5));
    painter.fillRect(halfWidth, halfHeight, size.width() - halfWidth, size.height() - halfHeight, QColor(0xfd, 0xd8, 0x35));
    return picture;
}

// `text` in a rounded box of `ground` over `picture`, at `box`, in `colour` and `font`.
void drawNotice(QImage& picture, const QRect& box, const QColor& ground, const QColor& colour, const QFont& font,
                const QString& text)
{
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(box, 8, 8);
    painter.setPen(colour);
    painter.setFont(font);
    painter.drawText(box.adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap, text);
}

QFont sized(const QString& family, int pixels)
{
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

class ShownTextTest : public QObject {
    Q_OBJECT

private slots:
    void comparesAsAPersonDoes_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("reads");
        QTest::newRow("as written") << kicked << QStringLiteral("another computer") << true;
        QTest::newRow("blanks run together") << QStringLiteral("only one can watch ata time")
                                             << QStringLiteral("only one can watch at a time") << true;
        QTest::newRow("ellipsis as dots") << QStringLiteral("Connecting...") << QString::fromUtf8("Connecting…")
                                          << true;
        QTest::newRow("a letter wrong") << QStringLiteral("Anothor computer just") << QStringLiteral("another computer")
                                        << true;
        QTest::newRow("a letter dropped") << QStringLiteral("Wrong code may have chaged it")
                                          << QStringLiteral("may have changed it") << true;
        QTest::newRow("two letters wrong") << QStringLiteral("Anot computer") << QStringLiteral("another computer")
                                           << false;
        QTest::newRow("another notice") << QStringLiteral("The other computer is being controlled by someone else")
                                        << QStringLiteral("another computer") << false;
        QTest::newRow("a short word exactly") << QStringLiteral("drect - Best quality")
                                              << QStringLiteral("direct") << false;
        QTest::newRow("the path in parentheses") << QStringLiteral("via server no direct path) - Best")
                                                 << QStringLiteral("via server (no direct path)") << true;
        QTest::newRow("a slashed zero") << QStringLiteral("10.77.@.2 direct") << QStringLiteral("10.77.0.2") << true;
        QTest::newRow("another figure") << QStringLiteral("10.77.8.2 direct") << QStringLiteral("10.77.0.2") << false;
        QTest::newRow("figures apart") << QStringLiteral("10.7.70.2 direct") << QStringLiteral("10.77.0.2") << false;
        QTest::newRow("a figure among words") << QStringLiteral("Address not given 0:34")
                                              << QStringLiteral("Address not given 0:35") << false;
    }

    void comparesAsAPersonDoes()
    {
        QFETCH(QString, shown);
        QFETCH(QString, words);
        QFETCH(bool, reads);
        QCOMPARE(test::reads(shown, words), reads);
    }

    // Notices as the window draws them, and as its bar does, over the host's quadrants: each is read.
    void readsNoticesOverAPicture_data()
    {
        QTest::addColumn<QRect>("box");
        QTest::addColumn<QColor>("ground");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        const QStringList kickedWords{QStringLiteral("another computer just connected"),
                                      QStringLiteral("only one can watch at a time")};
        QTest::newRow("orange on a dark box") << QRect(416, 416, 446, 60) << QColor(20, 20, 24, 200)
                                              << QColor(0xff, 0x98, 0x00) << sized(QStringLiteral("Noto Sans"), 13)
                                              << kicked << kickedWords;
        QTest::newRow("grey on the bar") << QRect(12, 8, 640, 24) << QColor(20, 20, 24, 190) << QColor(0xbb, 0xbb, 0xbb)
                                         << sized(QStringLiteral("Noto Sans Mono"), 11) << kicked << kickedWords;
        QTest::newRow("dark on a light panel") << QRect(760, 520, 480, 60) << QColor(0xf4, 0xf4, 0xf6)
                                               << QColor(0x30, 0x30, 0x36) << sized(QStringLiteral("Noto Sans"), 12)
                                               << kicked << kickedWords;
        // The figures' font zero is slashed, which the reader takes for a 6 unless its strokes keep
        // their shape.
        QTest::newRow("figures on the bar")
            << QRect(12, 8, 640, 24) << QColor(20, 20, 24, 190) << QColor(0xbb, 0xbb, 0xbb)
            << sized(QStringLiteral("Noto Sans Mono"), 11)
            << QString::fromUtf8("1920×1080 · 29.3 fps · 4 KB/s · latency 7 ms · 10.77.0.2")
            << QStringList{QStringLiteral("1920"), QStringLiteral("1080"), QStringLiteral("10.77.0.2")};
    }

    void readsNoticesOverAPicture()
    {
        QFETCH(QRect, box);
        QFETCH(QColor, ground);
        QFETCH(QColor, colour);
        QFETCH(QFont, font);
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QImage screen = quadrants(QSize(1280, 800));
        drawNotice(screen, box, ground, colour, font, text);
        const QString shown = test::shownText(screen);
        for (const QString& said : words)
            QVERIFY2(test::reads(shown, said), qPrintable(said + QStringLiteral(" in: ") + shown));
    }

    // A word found on the screen is where it was drawn, in the screen's pixels.
    void findsAWord()
    {
        QImage screen = quadrants(QSize(800, 600));
        const QRect box(420, 380, 300, 120);
        drawNotice(screen, box, QColor(20, 20, 24, 220), QColor(0xee, 0xee, 0xee), sized(QStringLiteral("Noto Sans"), 14),
                   QStringLiteral("Automatic\nBest quality\nData saver"));
        const std::optional<QRect> saver = test::shownWord(screen, QStringLiteral("saver"));
        QVERIFY(saver);
        QVERIFY2(box.contains(*saver) && saver->center().y() > box.center().y() + 10,
                 qPrintable(QDebug::toString(*saver)));
    }
};

QTEST_MAIN(ShownTextTest)
#include "shown_text_test.moc"
