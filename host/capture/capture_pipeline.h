#pragma once

#include "host/capture/capture_sink.h"
#include "host/capture/capture_stream.h"
#include "host/capture/screen_encoder_config.h"
#include "protocol/store/user_text.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

namespace ryn {

// The encoder's pipeline as a capture start builds it, inside the encoder's gate: what the start
// may read and set, and nothing an owner of the encoder could call.
class CapturePipeline {
public:
    virtual ~CapturePipeline() = default;

    // The configuration the pipeline is built for.
    virtual void setConfig(const ScreenEncoderConfig& config) = 0;
    // Stops the stream, the compressor and the sound that run, so that everything is built anew.
    virtual void tearDown() = 0;
    // The application whose largest window is wanted; nothing for the whole display.
    virtual std::optional<QString> focusedApp() const = 0;
    // The displays on offer and the index of the one captured (or whose window is).
    virtual void setDisplays(const QList<quint32>& displayIDs, qint64 currentIndex) = 0;
    // One application window is captured from now on.
    virtual void captureWindow(quint32 windowID, QRect frame) = 0;
    // The whole display is captured from now on; the wanted application is forgotten.
    virtual void captureDisplay() = 0;
    // The captured source's size, the encoded size, and whether the source is a single window.
    virtual void setSource(QSizeF sourceSize, QSize outputSize, bool singleWindow) = 0;
    // Opens the compressor for pictures of that size; the error text when it cannot.
    virtual std::optional<QString> openCompression(QSize size) = 0;
    // Turns the sound encoding on or off.
    virtual void setSound(bool on) = 0;
    // Where the new stream delivers its pictures and sound.
    virtual CaptureSink& sink() = 0;
    // The stream runs; returns how many streams have been started so far, this one included.
    virtual qint64 streamStarted(std::shared_ptr<CaptureStream> stream) = 0;
    // A user-facing error text for the owner.
    virtual void reportError(const UserText& text) = 0;
    // A failed start, for the owner and the program log.
    virtual void reportStartFailure(const QString& description) = 0;
};

} // namespace ryn
