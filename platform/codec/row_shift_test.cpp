#include "platform/codec/row_shift.h"

#include <QTest>

#include <cstring>
#include <random>

using namespace ryn;

namespace {

constexpr int width = 640;
constexpr int height = 480;

// A page taller than the screen: rows of scattered ink, with a blank row after every three as
// between lines of text, which say nothing about where they came from.
class Page {
public:
    Page() : samples_(size_t(width) * size_t(height * 2))
    {
        std::mt19937 random(7);
        for (int y = 0; y < height * 2; ++y)
            for (int x = 0; x < width; ++x)
                samples_[size_t(y) * width + size_t(x)] = y % 4 == 3 ? 235 : quint8(random() % 2 ? 16 : 235);
    }

    // The screen showing the page from row `top`.
    Picture at(int top) const
    {
        Picture picture;
        picture.width = width;
        picture.height = height;
        picture.luma = samples_.data() + size_t(top) * width;
        picture.lumaStride = width;
        return picture;
    }

private:
    std::vector<quint8> samples_;
};

MacroblockMap wholeChanged() { return MacroblockMap::of({QRect(0, 0, width, height)}, QSize(width, height)); }

} // namespace

class RowShiftTest : public QObject {
    Q_OBJECT

private slots:
    void findsTheMove_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("shift");
        QTest::newRow("scrolled down three lines of 18") << 100 << 154 << -54;
        QTest::newRow("scrolled back up") << 154 << 118 << 36;
        QTest::newRow("one row") << 100 << 101 << -1;
        QTest::newRow("half a screen") << 0 << height / 2 << -height / 2;
    }

    void findsTheMove()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, shift);
        const Page page;
        RowShift rows;
        QCOMPARE(rows.of(page.at(from), wholeChanged()), std::nullopt);
        QCOMPARE(rows.of(page.at(to), wholeChanged()), shift);
    }

    // Only the changed blocks' columns are matched: a scrolled window amid a still screen moves.
    void findsAWindowsMove()
    {
        const Page page;
        std::vector<quint8> screen(size_t(width) * height, 128);
        const auto show = [&](int top) {
            for (int y = 0; y < height; ++y)
                std::memcpy(screen.data() + size_t(y) * width + 160, page.at(top).luma + size_t(y) * width, 320);
            Picture picture = page.at(0);
            picture.luma = screen.data();
            return picture;
        };
        const MacroblockMap window = MacroblockMap::of({QRect(160, 0, 320, height)}, QSize(width, height));
        RowShift rows;
        rows.of(show(10), wholeChanged());
        QCOMPARE(rows.of(show(55), window), -45);
    }

    // What did not move gives no shift: the same picture, a new one, a few changed rows.
    void findsNoMove()
    {
        const Page page;
        RowShift rows;
        rows.of(page.at(0), wholeChanged());
        QCOMPARE(rows.of(page.at(0), wholeChanged()), std::nullopt);
        QCOMPARE(rows.of(page.at(height), wholeChanged()), std::nullopt);
        QCOMPARE(rows.of(page.at(0), wholeChanged()), std::nullopt);
        std::vector<quint8> screen(page.at(0).luma, page.at(0).luma + size_t(width) * height);
        for (int y = 200; y < 218; ++y)
            std::memset(screen.data() + size_t(y) * width + 40, 16, 9);
        Picture typed = page.at(0);
        typed.luma = screen.data();
        QCOMPARE(rows.of(typed, MacroblockMap::of({QRect(40, 200, 9, 18)}, QSize(width, height))), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(RowShiftTest)
#include "row_shift_test.moc"
