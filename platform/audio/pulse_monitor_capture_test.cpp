/*
 * Tests the monitor capture against a private PulseAudio daemon, and skips when none can be
 * started. One test plays a 1 kHz tone and checks the captured left channel for loudness and zero
 * crossings. The blocks are gathered under a mutex because they arrive on PulseAudio's thread. The
 * other test points PULSE_SERVER at a socket that does not exist and expects an error.
 */
#include "platform/audio/pulse_monitor_capture.h"
#include "platform/audio/testing/pulse_audio_session.h"

#include <QMutex>
#include <QTest>

#include <cmath>
#include <vector>

using namespace ryn;

class PulseMonitorCaptureTest : public QObject {
    Q_OBJECT

    testing::PulseAudioSession sound;
    QMutex mutex;
    std::vector<float> captured;

    qsizetype capturedFrames()
    {
        QMutexLocker lock(&mutex);
        // The buffer interleaves two channels, so the frame count is half the number of floats.
        return qsizetype(captured.size() / 2);
    }

private slots:
    void initTestCase()
    {
        // Without a server the capture test cannot run, so the whole case is skipped instead of
        // failed.
        if (!sound.start())
            QSKIP(qPrintable("no PulseAudio sound server could be started for this test: " + sound.failure()));
    }

    // A 1 kHz tone played into the default output comes back from its monitor.
    void capturesWhatTheOutputPlays()
    {
        PulseMonitorCapture capture;
        const auto error = capture.start([this](const float* samples, qint64 frames, qint64) {
            QMutexLocker lock(&mutex);
            captured.insert(captured.end(), samples, samples + frames * 2);
        });
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        sound.startTone(1000);
        // Skip what came before the tone, then keep half a second of it.
        QTRY_VERIFY_WITH_TIMEOUT(capturedFrames() > 0, 10000);
        // After the first block arrives, 300 ms are allowed to pass so the start of the tone is
        // dropped when the buffer is cleared.
        QTest::qWait(300);
        {
            QMutexLocker lock(&mutex);
            captured.clear();
        }
        // 24000 frames at 48 kHz are half a second of the tone.
        QTRY_VERIFY_WITH_TIMEOUT(capturedFrames() >= 24000, 10000);
        capture.stop();
        sound.stopTone();
        QVERIFY(!capture.isRunning());

        std::vector<float> left;
        {
            QMutexLocker lock(&mutex);
            // Stepping by 2 through the first 48000 floats takes the left channel of the first
            // 24000 frames.
            for (size_t i = 0; i < 48000 && i < captured.size(); i += 2)
                left.push_back(captured[i]);
        }
        double energy = 0;
        int crossings = 0;
        for (size_t i = 0; i < left.size(); ++i) {
            energy += double(left[i]) * left[i];
            if (i > 0 && (left[i - 1] < 0) != (left[i] < 0))
                ++crossings;
        }
        const double rms = std::sqrt(energy / double(left.size()));
        // A sine of amplitude 0.5 has an RMS of about 0.35, so 0.2 leaves room for small level
        // changes while still ruling out silence.
        QVERIFY2(rms > 0.2, qPrintable(QString::number(rms)));
        // 1 kHz crosses zero 2000 times a second; 24000 frames are half a second.
        QVERIFY2(std::abs(crossings - 1000) < 50, qPrintable(QString::number(crossings)));
    }

    void noServerIsAnError()
    {
        const QByteArray server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/ryn-test-socket");
        PulseMonitorCapture capture;
        const auto error = capture.start([](const float*, qint64, qint64) {}, std::chrono::seconds(2));
        // The old value is put back before checking, so a failed check cannot leave the bad server
        // address set for later tests.
        qputenv("PULSE_SERVER", server);
        QVERIFY(error);
        QVERIFY(!capture.isRunning());
    }
};

QTEST_GUILESS_MAIN(PulseMonitorCaptureTest)
#include "pulse_monitor_capture_test.moc"
