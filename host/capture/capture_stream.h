#pragma once

#include <QLatin1String>
#include <QString>

#include <optional>

namespace ryn {

// What a running capture stream is asked to deliver. With `capturesAudio` it also delivers the
// system sound as 48 kHz stereo, leaving out this program's own sound.
struct CaptureStreamConfiguration {
    int width = 2;
    int height = 2;
    // At most this many pictures a second.
    int fps = 30;
    bool showsCursor = true;
    bool capturesAudio = false;

    friend bool operator==(const CaptureStreamConfiguration&, const CaptureStreamConfiguration&) = default;
};

// A running screen capture, as the encoder that owns it drives it. It delivers a picture when the
// screen changes, at most `fps` a second (a change within 1/fps of the last picture comes when that
// interval ends), and otherwise only when asked.
class CaptureStream {
public:
    // The queue each stream delivers its pictures on (the capture queue); every stream has its own.
    static constexpr QLatin1String queueLabel{"kelvo.capture"};

    virtual ~CaptureStream() = default;

    // Delivers a picture `afterSeconds` from now (0: at once) whether or not anything changed, or as
    // soon after as the frame interval allows. Of several requests the earliest holds until a picture
    // is delivered; one delivered sooner, for a change, answers it. From any thread.
    virtual void requestPicture(double afterSeconds) = 0;

    // Retunes the running stream in place; the error text when it cannot.
    virtual std::optional<QString> updateConfiguration(const CaptureStreamConfiguration& configuration) = 0;
    // Asks the stream to stop, without waiting for it to do so.
    virtual void stopCapture() = 0;
};

} // namespace ryn
