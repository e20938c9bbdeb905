/*
 * Runs a throwaway PulseAudio daemon for tests and plays a tone into it. `start` isolates the
 * daemon's home, runtime and config directories in a temporary folder. It loads a unix socket with
 * anonymous access and a null sink, then points this process at that socket. After that it probes
 * with playback connections until the daemon answers. The tone plays on its own thread, stopped
 * through the `playing_` flag, and the destructor stops the tone before ending the daemon.
 */
#include "platform/audio/testing/pulse_audio_session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <pulse/simple.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace ryn::testing {

namespace {

constexpr int waitMs = 10000;
constexpr int toneRate = 48000;

// A playback connection to the test's daemon; null while it does not answer.
pa_simple* openPlayback()
{
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, toneRate, 2};
    // A null server name lets the connection follow the PULSE_SERVER variable that `start` set.
    return pa_simple_new(nullptr, "ryn-test", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr, nullptr, nullptr);
}

} // namespace

PulseAudioSession::~PulseAudioSession()
{
    // The tone thread is joined first, so it is not left writing to a daemon that is going away.
    stopTone();
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}

bool PulseAudioSession::start()
{
    if (!folder_.isValid()) {
        failure_ = QStringLiteral("no temporary folder");
        return false;
    }
    const QString root = folder_.path();
    for (const char* sub : {"home", "run", "config"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    // The runtime directory is made owner-only, as an XDG runtime directory is expected to be.
    QFile::setPermissions(root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString socket = root + "/native";

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root + "/home");
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + "/run");
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + "/config");
    // The outer PULSE_SERVER is removed so it cannot affect the daemon being started.
    environment.remove(QStringLiteral("PULSE_SERVER"));
    daemon_.setProcessEnvironment(environment);
    daemon_.setProgram(QStringLiteral("pulseaudio"));
    // "-n" skips the default configuration script, so the only modules are the socket and the null
    // sink. The null sink then becomes the default sink, and its monitor is what the capture
    // records.
    daemon_.setArguments({"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--disallow-exit",
                          "--log-target=stderr", "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                          "-L", "module-null-sink sink_name=ryn_test"});
    daemon_.setStandardOutputFile(QProcess::nullDevice());
    daemon_.setStandardErrorFile(QProcess::nullDevice());
    daemon_.start();
    if (!daemon_.waitForStarted(waitMs)) {
        failure_ = QStringLiteral("pulseaudio did not start: ") + daemon_.errorString();
        return false;
    }
    // These variables are set in this process, so the code under test and `openPlayback` both
    // reach the private daemon.
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + socket));
    qputenv("PULSE_COOKIE", QFile::encodeName(root + "/cookie"));
    const QDeadlineTimer deadline(waitMs);
    // The probe is tried every 50 ms for up to 10 s, and it stops early if the daemon has exited.
    while (!deadline.hasExpired() && daemon_.state() == QProcess::Running) {
        if (pa_simple* probe = openPlayback()) {
            pa_simple_free(probe);
            return true;
        }
        QThread::msleep(50);
    }
    failure_ = daemon_.state() == QProcess::Running ? QStringLiteral("pulseaudio did not answer in time")
                                                     : QStringLiteral("pulseaudio exited at start");
    return false;
}

void PulseAudioSession::startTone(double hertz)
{
    // Stopping any running tone first keeps only one playback thread at a time.
    stopTone();
    playing_ = true;
    tone_ = std::thread([this, hertz] { playTone(hertz); });
}

void PulseAudioSession::stopTone()
{
    playing_ = false;
    if (tone_.joinable())
        tone_.join();
}

void PulseAudioSession::playTone(double hertz)
{
    pa_simple* playback = openPlayback();
    if (!playback)
        return;
    // 20 ms blocks; writing blocks at the pace the sink plays.
    std::vector<float> block(size_t(toneRate / 50 * 2));
    for (qint64 frame = 0; playing_;) {
        // `frame` keeps counting across blocks, so the sine's phase runs on without a jump from
        // one block to the next.
        for (size_t i = 0; i < block.size(); i += 2, ++frame)
            block[i] = block[i + 1] = 0.5f * float(std::sin(2 * std::numbers::pi * hertz * double(frame) / toneRate));
        // The write blocks until the server takes the data, which paces the loop; a write error
        // ends the tone.
        if (pa_simple_write(playback, block.data(), block.size() * sizeof(float), nullptr) < 0)
            break;
    }
    pa_simple_free(playback);
}

} // namespace ryn::testing
