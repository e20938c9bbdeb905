#include "platform/codec/nv12_rows.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

using namespace ryn;

namespace {

// Random pixels, or pixels of only 0 and 255 per channel (the sums' and the clamps' limits); the
// unused fourth byte is filled as well.
std::vector<quint32> pixels(bool extremes, int count, QRandomGenerator& random)
{
    std::vector<quint32> row(static_cast<size_t>(count));
    for (quint32& pixel : row) {
        pixel = random.generate();
        if (extremes)
            pixel = (pixel & 0x01010101) * 0xff;
    }
    return row;
}

} // namespace

class Nv12RowsTest : public QObject {
    Q_OBJECT

private:
    const Nv12Rows* vectors_ = nullptr;

private slots:
    void init()
    {
        vectors_ = Nv12Rows::avx2();
        if (!vectors_)
            QSKIP("this processor has no AVX2");
    }

    // A luma sample rounds at exactly half a step for a few colours only: every colour is tried.
    void vectorLumaOfEveryColour()
    {
        constexpr int row = 4096;
        std::vector<quint32> colours(row);
        std::vector<quint8> want(row);
        std::vector<quint8> got(row);
        for (quint32 first = 0; first < 1u << 24; first += row) {
            for (quint32 i = 0; i < row; ++i)
                colours[i] = (first + i) | (i & 0xff) << 24;
            Nv12Rows::portable().luma(colours.data(), want.data(), row);
            vectors_->luma(colours.data(), got.data(), row);
            if (got != want)
                QFAIL(qPrintable(QStringLiteral("colours from %1").arg(first, 6, 16, QLatin1Char('0'))));
        }
    }

    void vectorRowsGiveTheSameSamples_data()
    {
        QTest::addColumn<bool>("extremes");
        QTest::addColumn<int>("width");
        // Widths around the vectors' 32 pixels, so that the ends done one by one are covered too.
        for (const int width : {2, 30, 32, 34, 64, 94, 1920}) {
            QTest::addRow("random %d", width) << false << width;
            QTest::addRow("extremes %d", width) << true << width;
        }
    }

    void vectorRowsGiveTheSameSamples()
    {
        QFETCH(bool, extremes);
        QFETCH(int, width);
        const Nv12Rows& plain = Nv12Rows::portable();
        QRandomGenerator random(static_cast<quint32>(width));
        for (int round = 0; round < 50; ++round) {
            std::vector<quint32> rows[4];
            for (auto& row : rows)
                row = pixels(extremes, width, random);
            std::vector<quint8> want(static_cast<size_t>(width));
            std::vector<quint8> got(static_cast<size_t>(width));
            plain.luma(rows[0].data(), want.data(), width);
            vectors_->luma(rows[0].data(), got.data(), width);
            QCOMPARE(got, want);
            plain.chroma(rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), want.data(), width / 2);
            vectors_->chroma(rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), got.data(), width / 2);
            QCOMPARE(got, want);
        }
    }
};

QTEST_APPLESS_MAIN(Nv12RowsTest)
#include "nv12_rows_test.moc"
