#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace ryn {

struct QuyenHeThongTimes {
    // How long the launch check waits, after asking for screen recording, before it asks for
    // input control.
    std::chrono::milliseconds accessibilityDelay{1200};
};

// The system permissions Ryn needs on the host, and the record of the builds that asked for them.
// X11 has no permission prompt: screen recording is granted when the X display opens and offers
// MIT-SHM and DAMAGE, input control (the "Accessibility" permission of other desktops) when it
// offers XTEST. Where other desktops would prompt or open their settings page, the shared
// instance asks the interface to explain this (`hintRequested`) and logs it.
//
// The static operations run on any thread and take no lock of their own; the capture and the
// input service call them. The instances live on the main thread, where their states change;
// `shared` is the one the interface shows.
//
// Everything here depends on base/ and platform/ only: host/capture calls it.
class QuyenHeThong : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool coGhiManHinh READ coGhiManHinh NOTIFY coGhiManHinhChanged)
    Q_PROPERTY(bool coTroNang READ coTroNang NOTIFY coTroNangChanged)

public:
    using Times = QuyenHeThongTimes;

    // The process's instance, made on first use from any thread; it lives on the application's
    // thread and refreshes whenever the application's state changes, as when the user comes back
    // to it.
    static QuyenHeThong& shared();
    explicit QuyenHeThong(Times times = {}, QObject* parent = nullptr);

    // The stored identifiers of the two permissions.
    static QString identifier(bool accessibility);

    // Granted now: records this build for the permission and returns true. Otherwise returns
    // false and, unless this build asked before, records the ask and has the shared instance
    // explain the permission on the main thread.
    static bool requestIfNeeded(bool accessibility);
    // Asks the X server now.
    static bool isGrantedNow(bool accessibility);
    // Records this build's identity for the permission, writing only a real change.
    static void markAsked(bool accessibility);
    // Permission identifier to the build that last asked for it or found it granted. A record in
    // which any value is not text reads as empty.
    static QHash<QString, QString> daHoi();
    // What other desktops do to ask for a permission, and to show where it is granted: here both
    // explain, through the shared instance, and log.
    static void prompt(bool accessibility);
    static void openSettings(bool accessibility);

    // The build ID the linker wrote into the running program, in lower-case hexadecimal, read once
    // per run; "khong-ky" when the program has none.
    static QString buildIdentity();
    // Tests stand in another build's identity; nothing goes back to the program's own.
    static void setBuildIdentity(std::optional<QString> identity);

    // Observable, main thread: as the last refresh found them, false before the first.
    bool coGhiManHinh() const { return coGhiManHinh_; }
    bool coTroNang() const { return coTroNang_; }
    bool isGranted(bool accessibility) const { return accessibility ? coTroNang_ : coGhiManHinh_; }

    // Main thread.
    void refresh();
    // What a permission's button does: refreshes when granted, explains where this build asked
    // before, asks otherwise.
    void requestOrOpenSettings(bool accessibility);
    // The start of a host: screen recording first, input control at once when screen recording
    // is there and after the delay otherwise. Returns at once.
    void checkAtLaunch();

signals:
    void coGhiManHinhChanged();
    void coTroNangChanged();
    // The interface should tell the user how the permission is granted on X11.
    void hintRequested(bool accessibility);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const Times times_;
    bool coGhiManHinh_ = false;
    bool coTroNang_ = false;
};

} // namespace ryn
