/*
 * Wires the compressor, frame path and capture lifecycle into one encoder; setters swap callbacks
 * inside a CallbackSet change, and readers call them from a snapshot.
 */
#include "host/capture/screen_encoder.h"

namespace ryn {

// The compressor's picture requests go through the lifecycle, reached via this.
ScreenEncoder::ScreenEncoder(CaptureSource* capture, CompressionSession::Opener openSession, Clock clock,
                             QLatin1String ownerQueue)
    : compressor_(std::move(openSession), [this](double afterSeconds) { lifecycle_.requestPicture(afterSeconds); },
                  ownerQueue)
    , framePath_(*this, compressor_, clock)
    , lifecycle_(*this, compressor_, capture, clock)
{
}

// Shut down before the members are destroyed, so the lifecycle's stop reaches the compressor and
// frame path.
ScreenEncoder::~ScreenEncoder() { lifecycle_.shutDown(); }

void ScreenEncoder::setOnError(ErrorHandler handler)
{
    callbacks_.change([&](Callbacks& c) { c.onError = std::move(handler); });
}

void ScreenEncoder::setShouldSkipFrame(SkipPredicate predicate)
{
    callbacks_.change([&](Callbacks& c) { c.shouldSkipFrame = std::move(predicate); });
}

void ScreenEncoder::reportError(const UserText& text)
{
    const auto handlers = callbacks_.get();
    if (handlers->onError)
        handlers->onError(text);
}

bool ScreenEncoder::shouldSkipFrame()
{
    const auto handlers = callbacks_.get();
    // An absent predicate never skips.
    return handlers->shouldSkipFrame && handlers->shouldSkipFrame();
}

void ScreenEncoder::streamDidStop(const QString& description)
{
    reportError(UserText(QStringLiteral("client.capture.stopped"), {description}));
}

void ScreenEncoder::setRate(const EncoderRate& rate)
{
    // The compressor follows only a rate the lifecycle accepted; without a session neither
    // changes.
    if (lifecycle_.setRate(rate))
        compressor_.setRate(rate);
}

} // namespace ryn
