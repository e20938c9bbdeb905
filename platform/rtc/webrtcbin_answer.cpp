#include "platform/rtc/webrtcbin_answer.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

namespace ryn::rtc {

namespace {

// What travels from one step to the next. Each promise owns its own copy, freed with it, so a
// chain that webrtcbin drops (it was closed meanwhile) frees everything and answers nothing.
struct AnswerChain {
    std::shared_ptr<GstElement> webrtc;
    std::function<void(const QList<std::optional<QString>>&)> answerSet;
    PeerConnection::Answered answered;
    GstWebRTCSessionDescription* answer = nullptr;

    AnswerChain() = default;
    AnswerChain(AnswerChain&& other) noexcept
        : webrtc(std::move(other.webrtc))
        , answerSet(std::move(other.answerSet))
        , answered(std::move(other.answered))
        , answer(std::exchange(other.answer, nullptr))
    {
    }
    ~AnswerChain()
    {
        if (answer)
            gst_webrtc_session_description_free(answer);
    }

    void fail() const
    {
        if (answered)
            answered(std::nullopt);
    }
};

using Step = void (*)(GstPromise* promise, gpointer data);

// Emits one of webrtcbin's actions with a promise that runs `step` on its reply; webrtcbin keeps
// its own reference to the promise while the action is queued.
template <typename... Args>
void emitWithPromise(const char* action, AnswerChain&& chain, Step step, Args... args)
{
    GstElement* webrtc = chain.webrtc.get();
    GstPromise* promise = gst_promise_new_with_change_func(
        step, new AnswerChain(std::move(chain)), [](gpointer data) { delete static_cast<AnswerChain*>(data); });
    g_signal_emit_by_name(webrtc, action, args..., promise);
    gst_promise_unref(promise);
}

// True when webrtcbin replied without an error; `reply` is then its reply, which may be absent.
bool succeeded(GstPromise* promise, const GstStructure** reply = nullptr)
{
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED)
        return false;
    const GstStructure* replied = gst_promise_get_reply(promise);
    if (replied && gst_structure_has_field(replied, "error"))
        return false;
    if (reply)
        *reply = replied;
    return true;
}

QList<std::optional<QString>> midsOf(const GstSDPMessage* sdp)
{
    QList<std::optional<QString>> mids;
    for (guint index = 0; index < gst_sdp_message_medias_len(sdp); ++index) {
        const char* mid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(sdp, index), "mid");
        mids.append(mid ? std::optional<QString>(QString::fromUtf8(mid)) : std::nullopt);
    }
    return mids;
}

void localSet(GstPromise* promise, gpointer data)
{
    auto& chain = *static_cast<AnswerChain*>(data);
    if (!succeeded(promise)) {
        chain.fail();
        return;
    }
    chain.answerSet(midsOf(chain.answer->sdp));
    gchar* text = gst_sdp_message_as_text(chain.answer->sdp);
    const QString answerSdp = QString::fromUtf8(text);
    g_free(text);
    chain.answered(answerSdp);
}

void answerCreated(GstPromise* promise, gpointer data)
{
    auto& chain = *static_cast<AnswerChain*>(data);
    const GstStructure* reply = nullptr;
    if (!succeeded(promise, &reply) || !reply
        || !gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &chain.answer, nullptr)
        || !chain.answer) {
        chain.fail();
        return;
    }
    GstWebRTCSessionDescription* answer = chain.answer;
    emitWithPromise("set-local-description", std::move(chain), localSet, answer);
}

void remoteSet(GstPromise* promise, gpointer data)
{
    auto& chain = *static_cast<AnswerChain*>(data);
    if (!succeeded(promise)) {
        chain.fail();
        return;
    }
    emitWithPromise("create-answer", std::move(chain), answerCreated, static_cast<GstStructure*>(nullptr));
}

} // namespace

void answerOffer(const std::shared_ptr<GstElement>& webrtc, const QString& offerSdp,
                 std::function<void(const QList<std::optional<QString>>& mids)> answerSet,
                 PeerConnection::Answered answered)
{
    // GStreamer's parser takes any text; an offer without a media line is no offer this link can
    // answer.
    GstSDPMessage* sdp = nullptr;
    if (offerSdp.isEmpty() || gst_sdp_message_new_from_text(offerSdp.toUtf8().constData(), &sdp) != GST_SDP_OK
        || gst_sdp_message_medias_len(sdp) == 0) {
        if (sdp)
            gst_sdp_message_free(sdp);
        answered(std::nullopt);
        return;
    }
    GstWebRTCSessionDescription* offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
    AnswerChain chain;
    chain.webrtc = webrtc;
    chain.answerSet = std::move(answerSet);
    chain.answered = std::move(answered);
    emitWithPromise("set-remote-description", std::move(chain), remoteSet, offer);
    gst_webrtc_session_description_free(offer);
}

} // namespace ryn::rtc
