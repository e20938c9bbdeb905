#pragma once

#include <QHash>
#include <QString>

namespace ryn {

// The system permissions Ryn needs on the host, and the record of the builds that asked for them.
// X11 has no permission prompt: screen recording is granted when the X display opens and offers
// MIT-SHM and DAMAGE, input control (the "Accessibility" permission of other desktops) when it
// offers XTEST. The static operations run on any thread and take no lock of their own.
//
// Everything here depends on base/ and platform/ only: host/capture calls it.
class QuyenHeThong {
public:
    // The stored identifiers of the two permissions.
    static QString identifier(bool accessibility);

    // Granted now: records this build for the permission and returns true. Otherwise returns false,
    // recording this build when it had not asked before.
    static bool requestIfNeeded(bool accessibility);
    // Asks the X server now.
    static bool isGrantedNow(bool accessibility);
    // Records this build's identity for the permission, writing only a real change.
    static void markAsked(bool accessibility);
    // Permission identifier to the build that last asked for it or found it granted. A record in
    // which any value is not text reads as empty.
    static QHash<QString, QString> daHoi();

    // The SHA-256 of the running program file in lower-case hexadecimal, worked out once per run;
    // "khong-ky" when the file cannot be read.
    static const QString& buildIdentity();
};

} // namespace ryn
