#pragma once

#include <QString>

#include <optional>

namespace ryn {

// The build's own settings: the entries of resources/bundle.json, compiled into the program. For
// one run an entry can be replaced by the environment variable RYN_BUNDLE_ followed by its name
// (RYN_BUNDLE_KelvoMode=client), whose value counts as text; tests and scripts do that. Any
// thread; the environment is read at every call.
class BundleInfo {
public:
    // The entries' names.
    static inline const QString presetModeKey = QStringLiteral("KelvoMode");
    static inline const QString versionKey = QStringLiteral("CFBundleShortVersionString");
    static inline const QString updateFeedKey = QStringLiteral("SUFeedURL");
    static inline const QString updateKeyKey = QStringLiteral("SUPublicEDKey");
    static inline const QString pairingHostKey = QStringLiteral("RynPairingHost");
    static inline const QString browserViewerHostKey = QStringLiteral("RynBrowserViewerHost");
    static inline const QString distroPackagedKey = QStringLiteral("RynDistroPackaged");
    static inline const QString websiteKey = QStringLiteral("RynWebsite");

    // The entry's override when one is set, else its compiled value when that is a JSON string;
    // nothing for an entry that is missing or not text.
    static std::optional<QString> text(const QString& name);
    // The override when it reads "true", "1", "false" or "0", else the compiled value when it is a
    // JSON boolean, else `fallback`: a damaged override or entry counts as absent.
    static bool flag(const QString& name, bool fallback);

    // The version shown to the user; "?" when the entry is missing.
    static QString version();
    // Where the pairing server is reached ("host" or "host:port"); the stand-in server's own
    // loopback address unless the build names another.
    static QString pairingHost();
    // The host serving the browser viewer; empty when the build names none, and then nothing is
    // shared as a browser link.
    static QString browserViewerHost();
    // The host name of the product's website; empty when the build names none, and then no link
    // to it is shown.
    static QString website();
    // Installed by the system's package manager, which also brings its updates.
    static bool isDistroPackaged();
};

} // namespace ryn
