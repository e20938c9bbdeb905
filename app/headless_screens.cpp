#include "app/headless_screens.h"

#include "app/coordinator.h"
#include "app/picture_rate_line.h"
#include "app/viewer_services.h"
#include "base/coalesced_call.h"
#include "base/media_time.h"
#include "base/stream_log.h"
#include "base/text_format.h"
#include "protocol/session/picture_rate.h"
#include "protocol/store/l10n.h"
#include "viewer/client/stream_client.h"
#include "viewer/client/video_display_layer.h"
#include "viewer/window/machine_dial.h"
#include "viewer/window/remote_screens_state.h"

#include <QMetaEnum>
#include <QMutex>
#include <QTimer>

#include <atomic>
#include <cmath>

namespace ryn {

namespace {

// The pictures decoded, counted on the layer's thread by their capture times and read each second
// on the main thread.
struct DecodedPictures {
    QMutex lock;
    PictureRate rate{mediaTime()};
    std::atomic<qint64> captureFps = 0;

    void count(const DecodedPicture& picture)
    {
        QMutexLocker locked(&lock);
        rate.count(picture.capturedAt, double(captureFps), mediaTime());
    }
    double read()
    {
        QMutexLocker locked(&lock);
        return rate.read(mediaTime());
    }
};

QString stateText(StreamClient::State state)
{
    return L10n::shared().t(QStringLiteral("cli.state.")
                            + QString::fromLatin1(QMetaEnum::fromType<StreamClient::State>().valueToKey(int(state))));
}

QString picturesPerSecond(int pictures)
{
    const QString key = pictures == 1 ? QStringLiteral("cli.pictures.one") : QStringLiteral("cli.pictures.other");
    return fillPlaceholders(L10n::shared().t(key), {QString::number(pictures)});
}

} // namespace

// One machine's session: its client, the layer that decodes its pictures and the count of them.
// A change of the state and its text is one line, written once the change is whole; the pictures
// per second, never more than the host's capture takes (PictureRate), are written when the screen
// starts to show, changes pace markedly or stops (PictureRateLine), and a session that moves onto
// another path says the new one in a line of its own. A session the host refused or ended for good
// closes its screen.
class HeadlessScreens::Screen {
public:
    Screen(HeadlessScreens& owner, const RemoteTarget& target)
        : owner_(owner)
        , key_(target.key())
        , client_(StreamClient::create(viewerServices()))
        , decoded_(std::make_shared<DecodedPictures>())
        , layer_(std::make_shared<VideoDisplayLayer>(
              [decoded = decoded_](const DecodedPicture& picture) { decoded->count(picture); }))
        , stateLine_([this] { printState(); })
    {
        StreamClient& client = *client_;
        client.setDisplayLayer(layer_);
        // A change often comes as the state and then its text: the line waits for the rest of it.
        for (const auto signal : {&StreamClient::stateChanged, &StreamClient::messageChanged, &StreamClient::givenUpChanged})
            QObject::connect(&client, signal, &second_, [this] { stateLine_.request(); });
        QObject::connect(&client, &StreamClient::linkNoteChanged, &second_, [this] { printPath(); });
        decoded_->captureFps = client.remoteFps();
        QObject::connect(&client, &StreamClient::remoteFpsChanged, &second_,
                         [this] { decoded_->captureFps = client_->remoteFps(); });
        client.setOnKicked([&owner, name = target.device.name] { owner.coordinator_.toasts().showKicked(name); });
        QObject::connect(&second_, &QTimer::timeout, &second_, [this] { countPictures(); });
        second_.start(1000);
        dialMachine(client, target, owner.coordinator_.devices());
    }

    ~Screen() { client_->disconnect(); }

private:
    void printState()
    {
        const QString message = client_->message();
        const QString line = stateText(client_->state()) + (message.isEmpty() ? QString() : QStringLiteral(" — ") + message);
        if (line != lastLine_) {
            lastLine_ = line;
            owner_.print(key_, line);
        }
        if (client_->state() == StreamClient::State::failed && client_->givenUp())
            owner_.ended(key_);
    }

    // The bar's note: the path and the quality chosen. Only a change within a session is news;
    // its first note comes with "connected".
    void printPath()
    {
        const QString note = client_->linkNote();
        if (!note.isEmpty() && !linkNote_.isEmpty())
            owner_.print(key_, note);
        linkNote_ = note;
    }

    void countPictures()
    {
        const int pictures = int(std::lround(decoded_->read()));
        if (client_->state() != StreamClient::State::connected) {
            rate_.restart();
            return;
        }
        if (const std::optional<int> figure = rate_.second(pictures))
            owner_.print(key_, picturesPerSecond(*figure));
    }

    HeadlessScreens& owner_;
    const QString key_;
    const std::shared_ptr<StreamClient> client_;
    const std::shared_ptr<DecodedPictures> decoded_;
    const std::shared_ptr<VideoDisplayLayer> layer_;
    QTimer second_;
    CoalescedCall stateLine_;
    QString lastLine_;
    QString linkNote_;
    PictureRateLine rate_;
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
        print(key, L10n::shared().t(QStringLiteral("cli.screen.alreadyOpen")));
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
    print(key, L10n::shared().t(QStringLiteral("cli.screen.closed")));
}

void HeadlessScreens::ended(const QString& key)
{
    // Not from inside the screen's own call.
    QTimer::singleShot(0, this, [this, key] {
        if (!screens_.count(key))
            return;
        disconnect(key);
        emit screenEnded(key);
    });
}

void HeadlessScreens::closeAll()
{
    while (!screens_.empty()) {
        // A copy: the key in the table goes with the screen, before its last line is written.
        const QString key = screens_.begin()->first;
        disconnect(key);
    }
}

void HeadlessScreens::print(const QString& key, const QString& text)
{
    const QString label = fillPlaceholders(L10n::shared().t(QStringLiteral("cli.line.screen")), {key});
    std::fprintf(output_, "%s: %s\n", label.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(output_);
}

} // namespace ryn
