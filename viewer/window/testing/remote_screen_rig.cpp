/*
 * Builds a RemoteScreenModel over a freshly renewed set of test services on each start(). The
 * book, preferences and context are built on the world's defaults, then a new client, and a
 * loopback TestHost for the states that dial one. stop() drops the model, dismisses the client and
 * drops the host before each start and on destruction, so the accessors only work between start()
 * and the next stop.
 */
#include "viewer/window/testing/remote_screen_rig.h"

#include "base/testing/temporary_home.h"
#include "protocol/store/device_book.h"
#include "viewer/client/stream_client.h"
#include "viewer/window/remote_screen_model.h"
#include "viewer/window/remote_screen_preferences.h"
#include "viewer/window/testing/window_rig.h"

namespace ryn::test {

namespace {

// Both the device given to the model and the direct dial use this ID.
const QString machineID = QStringLiteral("123456782");

// The program's XDG folders, in a home of its own for the whole run.
void useTemporaryHome()
{
    // Static locals, so the home is set up by the first rig of the run and kept by later ones.
    static TemporaryHome home;
    static const bool started = home.start();
    Q_UNUSED(started);
}

} // namespace

RemoteScreenRig::RemoteScreenRig(QObject* parent) : QObject(parent)
{
    useTemporaryHome();
    WindowRig::start();
}

RemoteScreenRig::~RemoteScreenRig()
{
    stop();
}

QObject* RemoteScreenRig::model() const
{
    return model_.get();
}

void RemoteScreenRig::stop()
{
    model_.reset();
    ClientTestServices::dismiss(client_);
    host_.reset();
}

void RemoteScreenRig::start(const QString& state)
{
    stop();
    // Renewed before the book and preferences take its defaults.
    world_.renew();
    book_ = std::make_unique<DeviceBook>(world_.defaults(), [this](QStringView mac, const QStringList& extra) {
        // Without a sender set, the book's wake request returns 0.
        return wakeSender_ ? wakeSender_(mac, extra) : 0;
    });
    preferences_ = std::make_unique<RemoteScreenPreferences>(world_.defaults());
    context_ = std::make_unique<RemoteScreenContext>(RemoteScreenContext{
        *book_, world_.l10n(), world_.defaults(), *preferences_, files_, &groups_, {std::chrono::milliseconds(300), 0.6}});
    client_ = StreamClient::create(world_.services(StreamClient::Times()));
    RemoteDevice device;
    device.name = QStringLiteral("Máy thử");
    device.deviceID = machineID;
    model_ = std::make_unique<RemoteScreenModel>(client_, device, *context_);
    disconnects_ = 0;
    model_->setOnDisconnect([this] { ++disconnects_; });
    // "idle" and any unknown state leave the client undialled and without a host.
    if (state == QStringLiteral("connecting") || state == QStringLiteral("connected")) {
        TestHost::Options options;
        // For "connecting" the host withholds its hello after the proof, so the client never
        // completes.
        options.helloAfterProof = state == QStringLiteral("connected");
        host_ = std::make_unique<TestHost>(options);
        host_->listen();
        client_->connectDirect(QStringLiteral("127.0.0.1"), host_->port(), machineID, options.passcode);
    } else if (state == QStringLiteral("failed")) {
        client_->connect(QStringLiteral("123"), QString());
    }
    emit modelChanged();
}

int RemoteScreenRig::received(int type) const
{
    // Without a host ("idle" or "failed") the count is 0.
    return host_ ? int(host_->payloadsOf(StreamMessage::Type(type)).size()) : 0;
}

void RemoteScreenRig::sendHello(const QString& json)
{
    // Does nothing without a host.
    if (host_)
        host_->sendSealed(StreamMessage::hello, json.toUtf8());
}

void RemoteScreenRig::sendAppList(const QString& json)
{
    if (host_)
        host_->sendSealed(StreamMessage::appList, json.toUtf8());
}

void RemoteScreenRig::setLanguage(const QString& raw)
{
    // A name that is not a known language leaves the texts as they were.
    if (const std::optional<L10n::Lang> lang = L10n::langFromRawValue(raw))
        world_.l10n().setLang(*lang);
}

} // namespace ryn::test
