#pragma once

#include "app/screen_sharing_backend.h"
#include "protocol/store/user_text.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace ryn {

struct SystemServicesTimes {
    // The system's screen-sharing service answers on this port of the loopback address...
    quint16 port = 5900;
    // ... within this long, or counts as off.
    std::chrono::milliseconds probeLimit{1000};
};

// The system's own screen-sharing service beside Ryn's: whether it answers, and its switch. The
// probe connects to the loopback port off the main thread; the switch goes through the backend
// and is followed by a probe, whatever it answered. Only the user's switch ever runs the backend.
// Observable on the main thread.
class SystemServices : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool screenSharingOn READ screenSharingOn NOTIFY screenSharingOnChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool canOpenSharingSettings READ canOpenSharingSettings CONSTANT)

public:
    using Times = SystemServicesTimes;

    explicit SystemServices(std::unique_ptr<ScreenSharingBackend> backend, Times times = {},
                            QObject* parent = nullptr);
    ~SystemServices() override;

    // Whether something accepts a TCP connection on 127.0.0.1 at `port` within `limit`: a refused
    // connection or no answer in time counts as no. Blocks; any thread.
    static bool isListening(quint16 port, std::chrono::milliseconds limit);

    // As the last probe that finished found it; false before.
    bool screenSharingOn() const { return screenSharingOn_; }
    // A switch is under way.
    bool busy() const { return busy_; }
    // Why the last switch failed, in the language shown now; empty when it did not, and while a
    // new one runs.
    QString message() const { return message_.in(L10n::shared()); }

    // Starts a probe and returns at once.
    void refresh();
    // The user's switch. Returns at once; busy until the backend answered.
    void setScreenSharing(bool on);
    // Other desktops have a settings page for the service; this one has none to open, and the
    // panel leaves its link out.
    bool canOpenSharingSettings() const { return false; }
    // Opens that page; answers whether it did.
    bool openSharingSettings();

signals:
    void screenSharingOnChanged();
    void busyChanged();
    void messageChanged();

private:
    void setScreenSharingOn(bool on);
    void setBusy(bool busy);
    void setMessage(const UserText& message);

    const std::unique_ptr<ScreenSharingBackend> backend_;
    const Times times_;
    bool screenSharingOn_ = false;
    bool busy_ = false;
    UserText message_;
};

} // namespace ryn
