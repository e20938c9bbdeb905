/*
 * Tests that `describeHost` turns a started encoder's state, an optional network interface and a
 * wake interval into a JSON hello. Each test gives a `DescribedStart` to a `ScreenEncoder` and
 * rebuilds the capture, so the pipeline holds the displays, the source size and the config. It
 * then encodes the description, parses it back and checks its fields. With no interface, "mac" and
 * "lan" come out as empty strings.
 */
#include "host/server/self_description.h"

#include "host/capture/screen_encoder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ryn;

namespace {

// A parse error yields an empty object, so a malformed encoding fails the comparisons below
// instead of yielding a partial object.
QJsonObject parsed(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

WakeOnLAN::Interface ethernet()
{
    WakeOnLAN::Interface interface;
    interface.name = "eth0";
    interface.ip = "192.168.1.20";
    interface.broadcast = "192.168.1.255";
    interface.mac = "52:54:00:ab:cd:ef";
    interface.mask = 0xffffff00;
    return interface;
}

// A capture start that sets up the encoder's pipeline as a real one would, without a screen.
class DescribedStart final : public CaptureSource {
public:
    DescribedStart(QList<quint32> displays, qint64 current, QSizeF source, QSize output, bool window)
        : displays_(std::move(displays))
        , current_(current)
        , source_(source)
        , output_(output)
        , window_(window)
    {
    }

    // The requested window id is ignored. The config goes in first so that its fps reaches the
    // pipeline before the displays and the source are set.
    void startCapture(CapturePipeline& pipeline, std::optional<quint32>, const ScreenEncoderConfig& config) override
    {
        pipeline.setConfig(config);
        pipeline.setDisplays(displays_, current_);
        pipeline.setSource(source_, output_, window_);
    }
    std::optional<QRect> windowFrame(quint32) override { return std::nullopt; }

private:
    QList<quint32> displays_;
    qint64 current_;
    QSizeF source_;
    QSize output_;
    bool window_;
};

} // namespace

class SelfDescriptionTest : public QObject {
    Q_OBJECT

private slots:
    // One display captured whole at 1920x1080 and 30 fps, as the encoder holds it after a start.
    void describesTheEncoderAndThePrimaryInterface()
    {
        // One display (id 71), current index 0, with source and output both 1920x1080, not a
        // window. The default `Config` is expected to give 30 fps.
        DescribedStart start({71}, 0, QSizeF(1920, 1080), QSize(1920, 1080), false);
        ScreenEncoder encoder(&start);
        encoder.rebuildCapture(std::nullopt, ScreenEncoder::Config {}, QStringLiteral("test")).waitForFinished();

        const QJsonObject hello = parsed(describeHost(encoder, ethernet(), 90).encode());
        const QJsonObject expected {
            {"w", 1920}, {"h", 1080}, {"fps", 30}, {"displays", 1}, {"current", 0}, {"app", ""},
            {"mac", "52:54:00:ab:cd:ef"}, {"lan", "192.168.1.20"}, {"wakeEvery", 90}, {"heldByLink", false},
        };
        QCOMPARE(hello, expected);
        // Beyond equal values, these keys must be stored as integers (LongLong), not doubles.
        for (const char* key : {"w", "h", "fps", "displays", "current", "wakeEvery"})
            QVERIFY2(hello.value(key).toVariant().typeId() == QMetaType::LongLong, key);
    }

    // A window captured alone on the second of two displays, on a machine without a usable interface.
    void windowCaptureWithoutInterface()
    {
        // Output width 998 differs from source width 1000, so the "w" check below shows that the
        // output size is reported. Current index 1 is the second display.
        DescribedStart start({71, 72}, 1, QSizeF(1000, 700), QSize(998, 700), true);
        ScreenEncoder encoder(&start);
        ScreenEncoder::Config config;
        config.fps = 60;
        encoder.rebuildCapture(std::nullopt, config, QStringLiteral("test")).waitForFinished();
        encoder.focusApp(QString("org.gnome.Calculator.desktop")).waitForFinished();

        // With no interface and an interval of 0, "mac" and "lan" are empty and "wakeEvery" is 0.
        const QJsonObject hello = parsed(describeHost(encoder, std::nullopt, 0).encode());
        QCOMPARE(hello.value("w").toInteger(), 998);
        QCOMPARE(hello.value("fps").toInteger(), 60);
        QCOMPARE(hello.value("displays").toInteger(), 2);
        QCOMPARE(hello.value("current").toInteger(), 1);
        QCOMPARE(hello.value("app").toString(), QString("org.gnome.Calculator.desktop"));
        QCOMPARE(hello.value("mac").toString(), QString(""));
        QCOMPARE(hello.value("lan").toString(), QString(""));
        QCOMPARE(hello.value("wakeEvery").toInteger(), 0);
    }
};

QTEST_GUILESS_MAIN(SelfDescriptionTest)
#include "self_description_test.moc"
