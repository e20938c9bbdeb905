// What the host and the pairing server say on the control connection: the hello, the challenge
// and its answer, the registration, call offers with their session pipes, pongs and refusals.

#include "pairing/call_offer.h"
#include "pairing/challenge_answer.h"
#include "pairing/control_link.h"
#include "pairing/host_messages.h"
#include "pairing/server_message.h"
#include "base/stream_log.h"
#include "protocol/session/stream_security.h"

#include <algorithm>
#include <limits>

namespace ryn {

namespace {

const QString logPrefix = QStringLiteral("máy chủ ghép nối: ");
const UserText unsignedChallenge(QStringLiteral("pairing.fail.unsigned"));
const UserText refusedIdentity(QStringLiteral("pairing.fail.refused"));

int countOf(qint64 whole)
{
    return int(std::clamp<qint64>(whole, 0, std::numeric_limits<int>::max()));
}

} // namespace

void ControlLink::sendHello(const Connection& connection)
{
    owner_.readIdentity([weak = weak_from_this(), connection](HelloIdentity identity) {
        if (const auto self = weak.lock())
            self->helloWith(connection, identity);
    });
}

void ControlLink::helloWith(const Connection& connection, const HelloIdentity& identity)
{
    if (!isCurrent(connection))
        return;
    // Without its key this machine can prove nothing: no hello goes out.
    if (!identity.key) {
        streamLog(logPrefix + QStringLiteral("khoá ký không đọc được lúc này — chưa chào máy chủ"));
        fail(unsignedChallenge);
        return;
    }
    helloKey_ = identity.key;
    helloID_ = identity.id;
    const HostHello hello{identity.key->publicKey(), identity.id, owner_.listeningPort(), direct_->lanAddress(),
                          direct_->candidates()};
    control_->sendJson(hello.toJson());
}

void ControlLink::handleServerMessage(const QByteArray& content, const Connection& connection)
{
    const auto message = ServerMessage::read(content);
    if (!message)
        return;
    lastHeard_ = clock_.now();
    owner_.publishContact(clock_.wallNow());
    const QString& type = message->type();
    if (type == u"challenge")
        answerChallenge(*message);
    else if (type == u"ready")
        registered(*message, connection);
    else if (type == u"offer")
        offered(*message);
    else if (type == u"error")
        refused(*message);
    // "pong" and types of other servers: the contact is all.
}

void ControlLink::answerChallenge(const ServerMessage& message)
{
    if (!helloKey_) {
        streamLog(logPrefix + QStringLiteral("thách thức đến trước lời chào — không ký"));
        fail(unsignedChallenge);
        return;
    }
    // One signature per connection, before "ready": a server that asks again, or once it has
    // registered this machine, wants the signature for something else.
    if (registered_ || challengeSigned_) {
        streamLog(logPrefix + (registered_ ? QStringLiteral("thách thức sau khi đã đăng ký — không ký")
                                           : QStringLiteral("thách thức thứ hai trên cùng kết nối — không ký")));
        fail(unsignedChallenge);
        return;
    }
    const auto answer = ChallengeAnswer::sign(message.text(QLatin1StringView("nonce")), *helloKey_);
    if (const QString* why = std::get_if<QString>(&answer)) {
        streamLog(logPrefix + QStringLiteral("không ký thách thức: ") + *why);
        fail(unsignedChallenge);
        return;
    }
    challengeSigned_ = true;
    control_->sendJson(std::get<QJsonObject>(answer));
}

void ControlLink::registered(const ServerMessage& message, const Connection& connection)
{
    const auto id = message.text(QLatin1StringView("id"));
    // An ID the identity would refuse: this machine would be registered under a name nobody can
    // call it by, while showing another.
    if (id && !StreamSecurity::isExactDeviceID(*id)) {
        fail(UserText(QStringLiteral("pairing.fail.badID"), QStringList{quotedForLog(*id)}));
        return;
    }
    // Another ID than the one this machine holds is a new ID, which only the person takes.
    if (id && !helloID_.isEmpty() && *id != helloID_) {
        keepRefusedID(QStringLiteral("máy chủ muốn đổi mã máy ") + helloID_ + QStringLiteral(" thành ") + quotedForLog(*id));
        return;
    }
    if (id)
        owner_.adoptID(*id);
    owner_.reportIDRefused(id.value_or(helloID_), false);
    owner_.reportWaitingCallers(countOf(message.whole(QLatin1StringView("waiting")).value_or(0)));
    backoff_.reset();
    registered_ = true;
    connectDeadline_.reset();
    // The pings run before "online" is told, so that whoever sees it can count on them.
    startPingTimer(connection);
    owner_.publishStatus(Status{RelayLink::State::online, {}});
    streamLog(logPrefix + QStringLiteral("đã đăng ký, ID ") + id.value_or(helloID_));
    if (const auto stun = message.text(QLatin1StringView("stun")); stun && !stun->isEmpty())
        direct_->registered(*stun, control_);
}

void ControlLink::offered(const ServerMessage& message)
{
    const auto offer = CallOffer::read(message);
    if (!offer)
        return;
    owner_.reportCeiling(offer->ceiling());
    if (offer->maxKbps >= 1)
        streamLog(logPrefix + QStringLiteral("trần tốc độ qua máy chủ %1 kbps").arg(offer->maxKbps));
    streamLog(QStringLiteral("có người gọi từ ") + quotedForLog(offer->from) + QStringLiteral(" — mở ống"));
    direct_->offered(*offer);
    joinSessionPipe(*offer, direct_->punchOnceJoined(*offer));
}

void ControlLink::refused(const ServerMessage& message)
{
    const auto reason = message.text(QLatin1StringView("reason"));
    if (reason && *reason == QLatin1StringView("auth")) {
        if (helloID_.isEmpty())
            fail(refusedIdentity);
        else
            keepRefusedID(QStringLiteral("máy chủ nói mã máy ") + helloID_ + QStringLiteral(" thuộc khoá khác"));
        return;
    }
    fail(reason ? UserText(QStringLiteral("pairing.fail.serverError"), QStringList{quotedForLog(*reason)})
                : UserText(QStringLiteral("pairing.fail.serverErrorUnsaid")));
}

// Another key holds this machine's ID at the server now, or the server would give this machine
// another. Giving the ID up would leave its callers to whoever holds it there, which learns their
// passcodes: the ID stays, the person is told and chooses, and registration goes on being tried.
void ControlLink::keepRefusedID(const QString& why)
{
    owner_.reportIDRefused(helloID_, true);
    streamLog(logPrefix + QStringLiteral("CẢNH BÁO: ") + why
              + QStringLiteral(" — giữ mã này, vẫn thử lại; chỉ đổi mã khi người dùng chọn"));
    fail(refusedIdentity);
}

void ControlLink::joinSessionPipe(const CallOffer& offer, std::function<void()> callerJoined)
{
    const QString& from = offer.from;
    if (int(joins_.size()) >= maxJoins) {
        streamLog(QStringLiteral("ghép ống: đã có %1 ống đang ghép — không mở thêm cho ").arg(maxJoins)
                  + quotedForLog(from));
        return;
    }
    const auto callers = std::count_if(joins_.begin(), joins_.end(), [&from](const auto& entry) { return entry.second.caller == from; });
    if (callers >= maxJoinsPerCaller) {
        streamLog(QStringLiteral("ghép ống: %1 đã có %2 ống đang ghép — không mở thêm").arg(quotedForLog(from)).arg(maxJoinsPerCaller));
        return;
    }
    const quint64 id = nextJoin_++;
    const auto ended = [weak = weak_from_this(), id] {
        if (const auto self = weak.lock())
            self->joins_.erase(id);
    };
    joins_[id] = Joining{from, SessionJoin::start(joinContext_, owner_.serverHost(), offer, ended, std::move(callerJoined))};
}

} // namespace ryn
