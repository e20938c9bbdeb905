#include "app/headless_screens.h"

#include "app/coordinator.h"
#include "app/viewer_services.h"
#include "base/stream_log.h"
#include "viewer/client/stream_client.h"
#include "viewer/client/video_display_layer.h"
#include "viewer/window/machine_dial.h"
#include "viewer/window/remote_screens_state.h"

#include <QMetaEnum>
#include <QTimer>

#include <atomic>

namespace ryn {

namespace {

QString stateName(StreamClient::State state)
{
    return QString::fromLatin1(QMetaEnum::fromType<StreamClient::State>().valueToKey(int(state)));
}

} // namespace

// One machine's session: its client, the layer that decodes its pictures and the count of them.
class HeadlessScreens::Screen {
public:
    Screen(HeadlessScreens& owner, const RemoteTarget& target)
        : owner_(owner)
        , client_(StreamClient::create(viewerServices()))
        , decoded_(std::make_shared<std::atomic<int>>(0))
        , layer_(std::make_shared<VideoDisplayLayer>([decoded = decoded_](const DecodedPicture&) { ++*decoded; }))
    {
        const QString key = target.key();
        StreamClient& client = *client_;
        client.setDisplayLayer(layer_);
        const auto showState = [&owner, &client, key] {
            const QString message = client.message();
            owner.print(key, stateName(client.state()) + (message.isEmpty() ? QString() : QStringLiteral(" — ") + message));
        };
        QObject::connect(&client, &StreamClient::stateChanged, &owner, showState);
        QObject::connect(&client, &StreamClient::messageChanged, &owner, showState);
        client.setOnKicked([&owner, name = target.device.name] { owner.coordinator_.toasts().showKicked(name); });
        QObject::connect(&second_, &QTimer::timeout, &owner, [&owner, &client, key, decoded = decoded_] {
            const int pictures = decoded->exchange(0);
            if (client.state() == StreamClient::State::connected)
                owner.print(key, QStringLiteral("%1 pictures/s").arg(pictures));
        });
        second_.start(1000);
        dialMachine(client, target, owner.coordinator_.devices());
    }

    ~Screen()
    {
        QObject::disconnect(client_.get(), nullptr, &owner_, nullptr);
        client_->disconnect();
    }

private:
    HeadlessScreens& owner_;
    const std::shared_ptr<StreamClient> client_;
    const std::shared_ptr<std::atomic<int>> decoded_;
    const std::shared_ptr<VideoDisplayLayer> layer_;
    QTimer second_;
};

HeadlessScreens::HeadlessScreens(Coordinator& coordinator, std::FILE* output, QObject* parent)
    : QObject(parent), coordinator_(coordinator), output_(output)
{
}

HeadlessScreens::~HeadlessScreens()
{
    closeAll();
}

void HeadlessScreens::open(const RemoteTarget& target)
{
    const QString key = target.key();
    if (screens_.count(key)) {
        print(key, QStringLiteral("already open"));
        return;
    }
    streamLog(QStringLiteral("mở màn hình ") + quotedForLog(key) + QStringLiteral(" (không cửa sổ)"));
    coordinator_.screenWindowOpened();
    screens_.emplace(key, std::make_unique<Screen>(*this, target));
    RemoteScreensState::shared().setOpenIDs(openIDs());
}

QSet<QString> HeadlessScreens::openIDs() const
{
    QSet<QString> keys;
    for (const auto& [key, screen] : screens_)
        keys.insert(key);
    return keys;
}

void HeadlessScreens::disconnect(const QString& key)
{
    if (screens_.erase(key) == 0)
        return;
    coordinator_.screenWindowClosed();
    RemoteScreensState::shared().setOpenIDs(openIDs());
    print(key, QStringLiteral("closed"));
}

void HeadlessScreens::closeAll()
{
    while (!screens_.empty())
        disconnect(screens_.begin()->first);
}

void HeadlessScreens::print(const QString& key, const QString& text)
{
    std::fprintf(output_, "screen %s: %s\n", key.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(output_);
}

} // namespace ryn
