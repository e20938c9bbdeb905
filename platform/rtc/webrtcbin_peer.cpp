#include "platform/rtc/webrtcbin_peer.h"

#include "base/main_thread.h"
#include "base/stream_log.h"
#include "platform/rtc/gobject_ref.h"
#include "platform/rtc/far_address_hold.h"
#include "platform/rtc/gst_runtime.h"
#include "platform/rtc/router_opening.h"
#include "platform/rtc/webrtcbin_answer.h"
#include "platform/rtc/webrtcbin_channel.h"
#include "platform/rtc/webrtcbin_objects.h"

#include <QCoreApplication>
#include <QMutex>

#include <chrono>
#include <utility>

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

namespace ryn::rtc {

namespace {

// How long a far end's address behind a router waits, once this side's own was told, before the
// ICE agent checks it itself: by then the far end has checked this side's and so opened its own
// router, which this side's checks would otherwise reach first, leaving there a record that gives
// the far end another port. Checks that come from the far end meanwhile are answered at once.
constexpr std::chrono::milliseconds reflexiveHold{2000};
// How long this side's own address behind its router waits to be told for the far end's, toward
// which the router must be opened first.
constexpr std::chrono::milliseconds ownReflexiveWait{3000};
// How long after this side's first UDP socket was told its own address behind its router may still
// be found (the STUN server's answer): with none by then, the far end's addresses wait no longer
// for it.
constexpr std::chrono::milliseconds ownReflexiveFound{3000};

// libnice asks the local router for port mappings through UPnP unless told not to: a browser's
// link gathers its candidates from the interfaces and the STUN server alone, and leaves the
// router's forwarding as it found it.
void keepRouterAsItIs(GstElement* webrtc)
{
    GstWebRTCICE* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice)
        return;
    GObject* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
        g_object_get(ice, "agent", &agent, nullptr);
    if (agent && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
        g_object_set(agent, "upnp", FALSE, nullptr);
    if (agent)
        g_object_unref(agent);
    gst_object_unref(ice);
}

GstWebRTCICEConnectionState readIceState(GObject* transport)
{
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(transport, "state", &state, nullptr);
    return state;
}

class WebrtcbinPeer final : public PeerConnection, public std::enable_shared_from_this<WebrtcbinPeer> {
public:
    explicit WebrtcbinPeer(Events events) : events_(std::move(events)) {}

    ~WebrtcbinPeer() override
    {
        if (objects_)
            postToLayerThread([objects = std::shared_ptr<WebrtcbinObjects>(std::move(objects_))] { tearDown(*objects); });
    }

    bool start(const Configuration& configuration);

    void answer(const QString& offerSdp, Answered answered) override;
    void addIceCandidate(quint32 sdpMLineIndex, const QString& candidate) override;
    void selectedRemoteAddress(AddressFound found) override;
    void close(std::function<void()> whenDone) override;

    // From the answer's steps, on webrtcbin's thread outside its lock.
    void answerSet(const QList<std::optional<QString>>& mids);

private:
    static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data);
    static void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data);
    static void onIceTransportState(GObject* transport, GParamSpec*, gpointer data);
    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data);

    std::shared_ptr<GstElement> webrtc() const
    {
        QMutexLocker lock(&lock_);
        return objects_ ? objects_->webrtc : nullptr;
    }
    // Keeps a signal connection for the teardown; false (and the connection undone) once closed.
    bool keep(std::shared_ptr<void> instance, gulong handler);
    void watchIceTransport(GstElement* webrtc);
    void reportIceState(GstWebRTCICEConnectionState state);

    // This side's router is opened toward every far address behind a router from every local UDP
    // host candidate's socket, before this side's own address behind its router is told.
    void openRouters(const QList<quint16>& ports, const QList<CandidateAddress>& toward) const;

    const Events events_;
    mutable QMutex lock_;
    std::unique_ptr<WebrtcbinObjects> objects_; // gone once closed
    QList<std::optional<QString>> mids_;
    // This side's candidates behind its router, not yet told: none is told before the far end's
    // first address behind a router came, or the wait for one is over.
    void tellOwnReflexive();
    // This side's own address behind its router was told, or none comes: the far end's addresses
    // go to the ICE agent a hold later.
    void ownReflexiveSettled();
    void handFarAfterHold(FarAddressHold::Step from);

    QList<quint16> hostPorts_;
    QList<CandidateAddress> behindRouters_;
    QList<IceCandidate> ownReflexive_;
    bool ownReflexiveFree_ = false;
    bool ownSocketTold_ = false;
    FarAddressHold farHold_;
};

bool WebrtcbinPeer::start(const Configuration& configuration)
{
    auto objects = std::make_unique<WebrtcbinObjects>();
    objects->pipeline = adoptObject(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!objects->pipeline || !webrtc)
        return false;
    objects->webrtc = adoptObject(GST_ELEMENT(gst_object_ref(webrtc)));
    // webrtcbin 1.22 has no switch for the plan (it speaks unified plan only) nor for continual
    // gathering (its ICE agent keeps gathering on its own): only the STUN server is set.
    if (const auto uri = stunServerUri(configuration.stun))
        g_object_set(webrtc, "stun-server", uri->toUtf8().constData(), nullptr);
    keepRouterAsItIs(webrtc);
    gst_bin_add(GST_BIN(objects->pipeline.get()), webrtc);

    const std::weak_ptr<WebrtcbinPeer> self = weak_from_this();
    objects->handlers.emplace_back(objects->webrtc,
                                   connectWeakly(webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), self));
    objects->handlers.emplace_back(objects->webrtc,
                                   connectWeakly(webrtc, "on-data-channel", G_CALLBACK(onDataChannel), self));
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(objects->pipeline.get()));
    gst_bus_set_sync_handler(bus, onBusMessage, new std::weak_ptr<WebrtcbinPeer>(self),
                             [](gpointer data) { delete static_cast<std::weak_ptr<WebrtcbinPeer>*>(data); });
    gst_object_unref(bus);

    const bool playing = gst_element_set_state(objects->pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    QMutexLocker lock(&lock_);
    objects_ = std::move(objects);
    return playing;
}

void WebrtcbinPeer::answer(const QString& offerSdp, Answered answered)
{
    const std::shared_ptr<GstElement> element = webrtc();
    if (!element)
        return;
    answerOffer(element, offerSdp,
                [self = weak_from_this()](const QList<std::optional<QString>>& mids) {
                    if (const auto peer = self.lock())
                        peer->answerSet(mids);
                },
                std::move(answered));
}

void WebrtcbinPeer::answerSet(const QList<std::optional<QString>>& mids)
{
    {
        QMutexLocker lock(&lock_);
        mids_ = mids;
    }
    if (const std::shared_ptr<GstElement> element = webrtc())
        watchIceTransport(element.get());
}

// webrtcbin 1.22 works out its overall ICE state from its media transceivers only, so for a
// connection that carries data channels alone it stays "new": the state is read from the data
// channels' own ICE transport instead, which is also where the ICE agent's stream comes from.
void WebrtcbinPeer::watchIceTransport(GstElement* element)
{
    GstWebRTCSCTPTransport* sctpTransport = nullptr;
    g_object_get(element, "sctp-transport", &sctpTransport, nullptr);
    const auto sctp = adoptObject(sctpTransport);
    if (!sctp)
        return;
    gulong resetHandler = 0;
    const auto resets = watchStreamResets(sctp, resetHandler);
    if (!keep(sctp, resetHandler))
        return;
    GstWebRTCDTLSTransport* dtls = nullptr;
    g_object_get(sctpTransport, "transport", &dtls, nullptr);
    if (!dtls)
        return;
    GstWebRTCICETransport* iceTransport = nullptr;
    g_object_get(dtls, "transport", &iceTransport, nullptr);
    gst_object_unref(dtls);
    const auto transport = adoptObject(iceTransport);
    if (!transport)
        return;
    GstWebRTCICE* iceAgent = nullptr;
    g_object_get(element, "ice-agent", &iceAgent, nullptr);
    GstWebRTCICEStream* iceStream = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(iceTransport), "stream"))
        g_object_get(iceTransport, "stream", &iceStream, nullptr);
    const auto agent = adoptObject(iceAgent);
    const auto stream = adoptObject(iceStream);

    const gulong handler =
        connectWeakly(iceTransport, "notify::state", G_CALLBACK(onIceTransportState), weak_from_this());
    if (!keep(transport, handler))
        return;
    {
        QMutexLocker lock(&lock_);
        if (objects_) {
            objects_->sctp = sctp;
            objects_->resets = resets;
            objects_->transport = transport;
            objects_->agent = agent;
            objects_->stream = stream;
        }
    }
    reportIceState(readIceState(G_OBJECT(iceTransport)));
}

bool WebrtcbinPeer::keep(std::shared_ptr<void> instance, gulong handler)
{
    {
        QMutexLocker lock(&lock_);
        if (objects_) {
            objects_->handlers.emplace_back(std::move(instance), handler);
            return true;
        }
    }
    g_signal_handler_disconnect(instance.get(), handler);
    return false;
}

void WebrtcbinPeer::reportIceState(GstWebRTCICEConnectionState state)
{
    if (state != GST_WEBRTC_ICE_CONNECTION_STATE_NEW && events_.onIceState)
        events_.onIceState(IceState(state));
}

void WebrtcbinPeer::addIceCandidate(quint32 sdpMLineIndex, const QString& candidate)
{
    const auto where = readCandidate(candidate);
    // The hold's timers run on the application's thread.
    if (where && where->behindRouter() && QCoreApplication::instance()) {
        QList<quint16> ports;
        std::optional<FarAddressHold::Step> holdFrom;
        {
            QMutexLocker lock(&lock_);
            behindRouters_.append(*where);
            ports = hostPorts_;
            holdFrom = farHold_.farCame({sdpMLineIndex, candidate});
        }
        openRouters(ports, {*where});
        tellOwnReflexive();
        if (holdFrom)
            handFarAfterHold(*holdFrom);
        return;
    }
    if (const std::shared_ptr<GstElement> element = webrtc())
        g_signal_emit_by_name(element.get(), "add-ice-candidate", guint(sdpMLineIndex), candidate.toUtf8().constData());
}

void WebrtcbinPeer::tellOwnReflexive()
{
    QList<IceCandidate> told;
    {
        QMutexLocker lock(&lock_);
        ownReflexiveFree_ = true;
        told.swap(ownReflexive_);
    }
    for (const IceCandidate& candidate : told)
        events_.onIceCandidate(candidate);
    if (!told.isEmpty())
        ownReflexiveSettled();
}

void WebrtcbinPeer::ownReflexiveSettled()
{
    std::optional<FarAddressHold::Step> holdFrom;
    {
        QMutexLocker lock(&lock_);
        holdFrom = farHold_.ownSettled();
    }
    if (holdFrom)
        handFarAfterHold(*holdFrom);
}

void WebrtcbinPeer::handFarAfterHold(FarAddressHold::Step from)
{
    postAfter(QCoreApplication::instance(), reflexiveHold, [self = weak_from_this(), from] {
        const auto peer = self.lock();
        if (!peer)
            return;
        QList<FarAddressHold::Candidate> due;
        {
            QMutexLocker lock(&peer->lock_);
            due = peer->farHold_.takeHeldSince(from);
        }
        if (const std::shared_ptr<GstElement> element = peer->webrtc())
            for (const FarAddressHold::Candidate& candidate : due)
                g_signal_emit_by_name(element.get(), "add-ice-candidate", guint(candidate.sdpMLineIndex),
                                      candidate.line.toUtf8().constData());
    });
}

void WebrtcbinPeer::openRouters(const QList<quint16>& ports, const QList<CandidateAddress>& toward) const
{
    for (const quint16 port : ports)
        for (const CandidateAddress& far : toward)
            openRouterToward(port, far);
}

void WebrtcbinPeer::selectedRemoteAddress(AddressFound found)
{
    // The ICE agent's locks are taken on the layer's thread, not on the one that asks.
    postToLayerThread([self = weak_from_this(), found = std::move(found)] {
        std::shared_ptr<GstWebRTCICE> agent;
        std::shared_ptr<GstWebRTCICEStream> stream;
        if (const auto peer = self.lock()) {
            QMutexLocker lock(&peer->lock_);
            if (peer->objects_) {
                agent = peer->objects_->agent;
                stream = peer->objects_->stream;
            }
        }
        // webrtcbin 1.22 puts no candidate pairs in its statistics for a connection without
        // media, but its ICE agent names the pair in use.
        GstWebRTCICECandidateStats* local = nullptr;
        GstWebRTCICECandidateStats* remote = nullptr;
        std::optional<QString> address;
        if (agent && stream && gst_webrtc_ice_get_selected_pair(agent.get(), stream.get(), &local, &remote) && remote
            && remote->ipaddr)
            address = QString::fromUtf8(remote->ipaddr);
        if (local)
            gst_webrtc_ice_candidate_stats_free(local);
        if (remote)
            gst_webrtc_ice_candidate_stats_free(remote);
        found(address);
    });
}

void WebrtcbinPeer::close(std::function<void()> whenDone)
{
    std::unique_ptr<WebrtcbinObjects> objects;
    {
        QMutexLocker lock(&lock_);
        objects = std::move(objects_);
    }
    postToLayerThread([objects = std::shared_ptr<WebrtcbinObjects>(std::move(objects)), whenDone = std::move(whenDone)] {
        if (objects)
            tearDown(*objects);
        if (whenDone)
            whenDone();
    });
}

void WebrtcbinPeer::onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data)
{
    const auto self = ownerOf<WebrtcbinPeer>(data);
    if (!self || !candidate || !*candidate || !self->events_.onIceCandidate)
        return;
    // webrtcbin 1.22 hands out only the m-line's index; the browser wants its "mid" too, which
    // the local description gives for that m-line.
    IceCandidate found{QString::fromUtf8(candidate), mline, std::nullopt};
    const auto where = readCandidate(found.candidate);
    const bool hostSocket = where && where->transport == u"udp" && where->type == u"host";
    const bool held = where && where->behindRouter() && QCoreApplication::instance();
    // An address behind the router names the socket it was found for: the router is opened from
    // that socket before the address is told, even when the socket's own candidate comes later.
    const quint16 socketPort = hostSocket ? where->port : held ? where->basePort : 0;
    QList<CandidateAddress> toward;
    bool firstSocket = false;
    bool stashed = false;
    {
        QMutexLocker lock(&self->lock_);
        if (qsizetype(mline) < self->mids_.size())
            found.sdpMid = self->mids_.at(qsizetype(mline));
        if (socketPort != 0 && !self->hostPorts_.contains(socketPort)) {
            self->hostPorts_.append(socketPort);
            toward = self->behindRouters_;
        }
        firstSocket = hostSocket && !std::exchange(self->ownSocketTold_, true);
        if (held && !self->ownReflexiveFree_) {
            stashed = true;
            const bool first = self->ownReflexive_.isEmpty();
            self->ownReflexive_.append(found);
            // The wait's timer runs on the application's thread: this one is webrtcbin's.
            if (first)
                postAfter(QCoreApplication::instance(), ownReflexiveWait, [weak = self->weak_from_this()] {
                    if (const auto peer = weak.lock())
                        peer->tellOwnReflexive();
                });
        }
    }
    self->openRouters({socketPort}, toward);
    if (stashed)
        return;
    self->events_.onIceCandidate(found);
    if (held)
        self->ownReflexiveSettled();
    if (firstSocket && QCoreApplication::instance())
        postAfter(QCoreApplication::instance(), ownReflexiveFound, [weak = self->weak_from_this()] {
            if (const auto peer = weak.lock())
                peer->ownReflexiveSettled();
        });
}

// On webrtcbin's thread with its lock held: nothing here may read webrtcbin's properties.
void WebrtcbinPeer::onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data)
{
    const auto self = ownerOf<WebrtcbinPeer>(data);
    if (!self)
        return;
    // Whoever takes the channel keeps it; the peer keeps its own reference for the teardown.
    WebrtcbinChannel::adopt(channel, self->events_.onDataChannel);
    auto kept = adoptObject(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel)));
    QMutexLocker lock(&self->lock_);
    if (self->objects_)
        self->objects_->channels.push_back(std::move(kept));
}

void WebrtcbinPeer::onIceTransportState(GObject* transport, GParamSpec*, gpointer data)
{
    if (const auto self = ownerOf<WebrtcbinPeer>(data))
        self->reportIceState(readIceState(transport));
}

GstBusSyncReply WebrtcbinPeer::onBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        const auto self = ownerOf<WebrtcbinPeer>(data);
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString reason = QString::fromUtf8(error ? error->message : "?");
        g_clear_error(&error);
        if (self && self->events_.onFailure)
            self->events_.onFailure(reason);
    }
    // Nobody reads the bus: every message is handled here and dropped, which leaves it to the
    // handler to let go of it.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

} // namespace

std::optional<QString> stunServerUri(const QString& stun)
{
    if (stun.isEmpty())
        return std::nullopt;
    return QStringLiteral("stun://") + stun;
}

std::shared_ptr<PeerConnection> makeWebrtcbinPeer(const Configuration& configuration, PeerConnection::Events events)
{
    if (const QStringList missing = missingWebrtcElements(); !missing.isEmpty()) {
        streamLog(QStringLiteral("WebRTC không dùng được trên máy này: thiếu phần tử GStreamer ") + missing.join(u", "));
        return nullptr;
    }
    auto peer = std::make_shared<WebrtcbinPeer>(std::move(events));
    if (!peer->start(configuration)) {
        streamLog(QStringLiteral("WebRTC: không khởi động được webrtcbin"));
        return nullptr;
    }
    return peer;
}

} // namespace ryn::rtc
