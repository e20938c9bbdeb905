#include "host/server/services/clipboard_sync.h"

#include "base/stream_log.h"
#include "base/utf8.h"
#include "platform/x11/x11_clipboard.h"
#include "protocol/session/clipboard_text.h"
#include "protocol/session/wire_packing.h"

#include <QMutex>
#include <QTimer>

namespace ryn {

struct ClipboardSync::Poll {
    QMutex lock;
    bool open = true; // under `lock`
    net::SessionConnection::Ptr connection;
    QTimer* timer = nullptr;
};

ClipboardSync::ClipboardSync(SessionHost& server, std::shared_ptr<X11Clipboard> clipboard, Timing timing)
    : server_(server), clipboard_(std::move(clipboard)), timing_(timing)
{
}

ClipboardSync::~ClipboardSync() = default;

void ClipboardSync::handleMessage(StreamMessage::Type, const QByteArray& payload, const net::SessionConnection::Ptr&)
{
    Q_ASSERT(server_.queue().isCurrent());
    // A viewer that packs may still send a bare text; what does not unpack is taken as it came.
    // Inflating stops one byte past the longest text taken, so a small packed message costs
    // this queue no more than that.
    std::optional<QByteArray> unpacked =
        squeeze_ ? unpackFromWire(payload, ClipboardText::maxBytes + 1) : std::nullopt;
    const QByteArray& bytes = unpacked ? *unpacked : payload;
    if (bytes.size() > ClipboardText::maxBytes) {
        streamLog(QStringLiteral("bỏ clipboard từ khách: quá %1 byte").arg(ClipboardText::maxBytes));
        return;
    }
    if (const std::optional<QString> text = decodeUtf8(bytes))
        receiveClipboard(*text);
}

void ClipboardSync::receiveClipboard(const QString& text)
{
    const qsizetype length = ClipboardText::characters(text);
    streamLog(QStringLiteral("nhận clipboard từ khách: %1 ký tự").arg(length));
    if (length > ClipboardText::maxLength) {
        streamLog(QStringLiteral("bỏ clipboard từ khách: quá %1 ký tự").arg(ClipboardText::maxLength));
        return;
    }
    if (text.isEmpty() || text == lastClipboardText_)
        return;
    // Recorded before the write, so that the poll never sends it back.
    lastClipboardText_ = text;
    if (!clipboard_)
        return;
    if (!poll_) {
        clipboard_->writeText(text);
        return;
    }
    clipboard_->writeText(text, [post = withinPoll(poll_), this](qint64 changeCount) {
        post([this, changeCount] { lastClipboardChange_ = changeCount; });
    });
}

void ClipboardSync::sessionStarted(const net::SessionConnection::Ptr& connection)
{
    Q_ASSERT(server_.queue().isCurrent());
    stopPolling();
    squeeze_ = false;
    poll_ = std::make_shared<Poll>();
    poll_->connection = connection;
    if (!clipboard_)
        return;
    // What the clipboard holds now stays on this machine.
    lastClipboardChange_ = clipboard_->changeCount();
    auto* timer = new QTimer(server_.queue().context());
    timer->setInterval(timing_.poll);
    QObject::connect(timer, &QTimer::timeout, timer, [this] { sendClipboard(); });
    timer->start();
    poll_->timer = timer;
}

void ClipboardSync::sendClipboard()
{
    const qint64 changeCount = clipboard_->changeCount();
    if (changeCount == lastClipboardChange_)
        return;
    // Whatever the read gives, this change has been handled: a text too long is not read again.
    lastClipboardChange_ = changeCount;
    clipboard_->readText([post = withinPoll(poll_), this](std::optional<QString> text) {
        if (text)
            post([this, text = std::move(*text)] { offer(text); });
    });
}

void ClipboardSync::offer(const QString& text)
{
    if (text.isEmpty() || text == lastClipboardText_)
        return;
    const qsizetype length = ClipboardText::characters(text);
    if (length > ClipboardText::maxLength)
        return;
    lastClipboardText_ = text;
    streamLog(QStringLiteral("gửi clipboard sang khách: %1 ký tự").arg(length));
    const QByteArray bytes = text.toUtf8();
    server_.send(StreamMessage::clipboard, squeeze_ ? packForWire(bytes) : bytes, poll_->connection);
}

void ClipboardSync::stopPolling()
{
    if (!poll_)
        return;
    {
        QMutexLocker lock(&poll_->lock);
        poll_->open = false;
    }
    if (poll_->timer) {
        poll_->timer->stop();
        poll_->timer->deleteLater();
    }
    poll_.reset();
}

std::function<void(std::function<void()>)> ClipboardSync::withinPoll(const std::shared_ptr<Poll>& poll)
{
    // The server queue outlives every open poll: the server closes them before it goes.
    return [this, weak = std::weak_ptr<Poll>(poll)](std::function<void()> task) {
        const std::shared_ptr<Poll> alive = weak.lock();
        if (!alive)
            return;
        QMutexLocker lock(&alive->lock);
        if (alive->open)
            server_.queue().async([this, alive, task = std::move(task)] {
                if (alive == poll_) // the session it belongs to is still running
                    task();
            });
    };
}

} // namespace ryn
