/*
 * Opens the plain and TLS listening sockets and accepts on each from the first I/O thread. Each
 * accepted socket is made on the next I/O loop, wrapped in a ClientConnection and handed to the
 * `accept` callback. Before each accept, the owner checks how many descriptors are left by
 * duplicating a spare one. When too few remain, or accept fails for want of them, the listener
 * pauses for descriptorsPause and notes it in the refusal tally instead of spinning. A Listener
 * stays alive through the shared pointers its pending handlers hold, and close runs on the first
 * thread and waits for it.
 */
#include "tools/pairing-server/listeners.h"

#include "tools/pairing-server/io_threads.h"
#include "tools/pairing-server/refusal_tally.h"
#include "tools/pairing-server/tls_context.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <QFile>

#include <future>

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>

namespace ryn::pairing_server {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

tcp::endpoint endpointOf(const ListenAddress& address)
{
    boost::system::error_code ignored;
    return tcp::endpoint(asio::ip::make_address(address.address.toString().toStdString(), ignored), address.port);
}

// EMFILE: this process has none left; ENFILE: the system has none left.
bool descriptorsOut(const boost::system::error_code& error)
{
    return error.category() == boost::system::system_category() && (error.value() == EMFILE || error.value() == ENFILE);
}

} // namespace

// One listening socket and its accepting, on the first I/O thread.
class Listeners::Listener : public std::enable_shared_from_this<Listeners::Listener> {
public:
    Listener(Listeners& owner, std::shared_ptr<asio::ssl::context> tls, std::shared_ptr<const ConnectionSettings> settings,
             Accept accept)
        : owner_(owner)
        , tls_(std::move(tls))
        , settings_(std::move(settings))
        , accept_(std::move(accept))
        , acceptor_(owner.threads_.first())
        , pause_(owner.threads_.first())
    {
    }

    std::optional<QString> listen(const ListenAddress& address)
    {
        const tcp::endpoint endpoint = endpointOf(address);
        boost::system::error_code error;
        acceptor_.open(endpoint.protocol(), error);
        // A v6 socket takes only v6, so an IPv4 address on the same port can have a listener of
        // its own.
        if (!error && endpoint.address().is_v6())
            acceptor_.set_option(asio::ip::v6_only(true), error);
        // Lets a restarted server bind the port again while old connections linger in TIME_WAIT.
        if (!error)
            acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
        if (!error)
            acceptor_.bind(endpoint, error);
        if (!error)
            acceptor_.listen(systemBacklog(), error);
        if (error)
            return QStringLiteral("cannot listen on %1: %2").arg(address.text(), QString::fromStdString(error.message()));
        // The port is read back, so a port of 0 shows the one the system chose.
        bound_ = ListenAddress{address.address, acceptor_.local_endpoint(error).port()};
        // Accepting starts as a job posted to the acceptor's thread, the first I/O thread, where
        // all of the listener's handlers then run.
        asio::post(acceptor_.get_executor(), [self = shared_from_this()] { self->acceptNext(); });
        return std::nullopt;
    }

    void close()
    {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        pause_.cancel();
    }

    bool isTls() const { return tls_ != nullptr; }
    const ListenAddress& bound() const { return bound_; }

private:
    void acceptNext()
    {
        // Checked before every accept, so taking connections stops before a descriptor is actually
        // refused.
        if (owner_.fewDescriptorsLeft())
            return pauseAccepting();
        // The socket is made on the next loop in turn, so the connection lives there while the
        // acceptor stays on the first thread.
        acceptor_.async_accept(owner_.threads_.next(), [self = shared_from_this()](boost::system::error_code error,
                                                                                   tcp::socket socket) {
            self->accepted(error, std::move(socket));
        });
    }

    void accepted(const boost::system::error_code& error, tcp::socket socket)
    {
        // Once closed, the chain of accepts ends here, and the listener goes with the last shared
        // pointer its handlers held.
        if (error == asio::error::operation_aborted || !acceptor_.is_open())
            return;
        if (descriptorsOut(error))
            return pauseAccepting();
        // Other errors lose only that one connection, and accepting goes on.
        if (!error)
            accept_(std::make_shared<ClientConnection>(std::move(socket), settings_, tls_.get()));
        acceptNext();
    }

    void pauseAccepting()
    {
        owner_.tally_.note(QStringLiteral("hết mô tả tệp"),
                           QStringLiteral("máy chủ ghép nối: hết mô tả tệp — ngừng nhận kết nối %1 ms mỗi lần")
                               .arg(owner_.descriptorsPause_.count()));
        pause_.expires_after(owner_.descriptorsPause_);
        pause_.async_wait([self = shared_from_this()](boost::system::error_code error) {
            // A cancel from close ends the wait without accepting again.
            if (!error && self->acceptor_.is_open())
                self->acceptNext();
        });
    }

    Listeners& owner_;
    const std::shared_ptr<asio::ssl::context> tls_;
    const std::shared_ptr<const ConnectionSettings> settings_;
    const Accept accept_;
    tcp::acceptor acceptor_;
    asio::steady_timer pause_;
    ListenAddress bound_;
};

// spare_ is a descriptor kept open only for fewDescriptorsLeft to duplicate.
Listeners::Listeners(IoThreads& threads, RefusalTally& tally, std::chrono::milliseconds descriptorsPause)
    : threads_(threads)
    , tally_(tally)
    , descriptorsPause_(descriptorsPause)
    , spare_(::open("/dev/null", O_RDONLY | O_CLOEXEC))
{
}

Listeners::~Listeners()
{
    close();
}

std::optional<QString> Listeners::open(const ServerOptions& options, std::shared_ptr<const ConnectionSettings> settings,
                                       Accept accept)
{
    rlimit files{};
    // The ceiling keeps reservedDescriptors below the soft limit: with a limit of 1024 it is 1024
    // minus the reserve, and a limit no higher than the reserve leaves ceiling_ as it was.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur > rlim_t(reservedDescriptors))
        ceiling_ = files.rlim_cur - rlim_t(reservedDescriptors);
    const auto add = [&](const ListenAddress& address, std::shared_ptr<asio::ssl::context> tls) {
        auto listener = std::make_shared<Listener>(*this, std::move(tls), settings, accept);
        auto error = listener->listen(address);
        // A listener that failed is kept too, so close and the destructor reach every acceptor
        // that was opened.
        listeners_.push_back(std::move(listener));
        return error;
    };
    for (const ListenAddress& address : options.plain) {
        if (auto error = add(address, nullptr))
            return error;
    }
    // Without TLS addresses no certificate or key is read.
    if (options.tls.isEmpty())
        return std::nullopt;
    // One TLS context serves every TLS listener.
    auto context = serverTlsContext(options.certificateFile, options.keyFile);
    if (const auto* error = std::get_if<QString>(&context))
        return *error;
    for (const ListenAddress& address : options.tls) {
        if (auto error = add(address, std::get<std::shared_ptr<asio::ssl::context>>(context)))
            return error;
    }
    return std::nullopt;
}

void Listeners::close()
{
    if (listeners_.empty())
        return;
    // The acceptors belong to the first thread, so they are closed there. Waiting keeps the
    // promise, captured by reference, alive until it is set, which is why close must not be called
    // from the first I/O thread itself.
    std::promise<void> closed;
    asio::post(threads_.first(), [this, &closed] {
        for (const auto& listener : listeners_)
            listener->close();
        closed.set_value();
    });
    closed.get_future().wait();
    listeners_.clear();
}

bool Listeners::fewDescriptorsLeft() const
{
    // The duplicate takes the lowest free number. With a ceiling of 960, a duplicate numbered 960
    // or more, or no duplicate at all, means too few are left.
    const FileDescriptor probe(::fcntl(spare_.get(), F_DUPFD_CLOEXEC, 0));
    return !probe.isOpen() || rlim_t(probe.get()) >= ceiling_;
}

QList<quint16> Listeners::portsOf(bool tls) const
{
    QList<quint16> ports;
    for (const auto& listener : listeners_) {
        if (listener->isTls() == tls)
            ports << listener->bound().port;
    }
    return ports;
}

QStringList Listeners::urls() const
{
    QStringList urls;
    // Plain URLs come first and TLS ones after, each group in listening order.
    for (const bool tls : {false, true}) {
        for (const auto& listener : listeners_) {
            if (listener->isTls() == tls)
                urls << QStringLiteral("%1://%2/ws").arg(tls ? u"wss" : u"ws", listener->bound().text());
        }
    }
    return urls;
}

int Listeners::systemBacklog()
{
    QFile limit(QStringLiteral("/proc/sys/net/core/somaxconn"));
    bool ok = false;
    // The system's backlog limit, with SOMAXCONN when the file cannot be read or holds no positive
    // number.
    const int value = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toInt(&ok) : 0;
    return ok && value > 0 ? value : SOMAXCONN;
}

} // namespace ryn::pairing_server
