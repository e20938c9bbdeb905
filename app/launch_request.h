#pragma once

#include "app/launch_options.h"
#include "viewer/window/remote_screens.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace ryn {

class DeviceBook;
class L10n;

// One launch of the program: its arguments and the passcode its environment gives (RYN_PASSCODE).
// A later launch hands it to the running program as one line of JSON over a socket that only the
// user can reach.
struct LaunchRequest {
    QStringList arguments;
    QString passcode;

    QByteArray toMessage() const;
    // Nothing unless the message is an object with a list of texts under "arguments" and a text
    // under "passcode".
    static std::optional<LaunchRequest> fromMessage(const QByteArray& message);
};

// A launch made sense of: its options and the machine to open, if any.
struct ResolvedLaunch {
    LaunchOptions options;
    std::optional<RemoteTarget> target;
};

// Why a launch cannot be carried out, in the user's language; `usage` when the usage should
// follow.
struct LaunchError {
    QString text;
    bool usage = false;
};

std::variant<ResolvedLaunch, LaunchError> resolveLaunch(const LaunchRequest& request, const DeviceBook& book,
                                                       const L10n& l10n);

} // namespace ryn
