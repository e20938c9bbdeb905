/*
 * Carries a launch's arguments and passcode as one compact JSON object and back. It then turns a
 * request into options plus, when --open was given, a resolved remote target. Failures come back
 * as translated text: option errors ask for the usage to follow, target errors do not.
 */
#include "app/launch_request.h"

#include "app/open_target.h"
#include "protocol/store/l10n.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ryn {

QByteArray LaunchRequest::toMessage() const
{
    const QJsonObject object{{QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
                             {QStringLiteral("passcode"), passcode}};
    // Compact output has no line feeds, so the whole message stays on one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<LaunchRequest> LaunchRequest::fromMessage(const QByteArray& message)
{
    // Invalid JSON or a top-level array gives an empty object here, so both fail the field checks
    // below.
    const QJsonObject object = QJsonDocument::fromJson(message).object();
    const QJsonValue arguments = object.value(QStringLiteral("arguments"));
    const QJsonValue passcode = object.value(QStringLiteral("passcode"));
    if (!arguments.isArray() || !passcode.isString())
        return std::nullopt;
    LaunchRequest request{{}, passcode.toString()};
    for (const QJsonValue& argument : arguments.toArray()) {
        // One non-text element rejects the whole message rather than being skipped.
        if (!argument.isString())
            return std::nullopt;
        request.arguments << argument.toString();
    }
    return request;
}

std::variant<ResolvedLaunch, LaunchError> resolveLaunch(const LaunchRequest& request, const DeviceBook& book,
                                                       const L10n& l10n)
{
    const std::variant<LaunchOptions, QString> parsed = LaunchOptions::parse(request.arguments);
    if (const QString* wrong = std::get_if<QString>(&parsed))
        return LaunchError{l10n.t(QStringLiteral("cli.error.option")) + QStringLiteral(": ") + *wrong, true};
    ResolvedLaunch launch{std::get<LaunchOptions>(parsed), std::nullopt};
    if (launch.options.open.isEmpty())
        return launch;
    const std::variant<RemoteTarget, QString> target = resolveOpenTarget(launch.options.open, request.passcode, book);
    // The target resolver reports failure as a table key, which is translated here.
    if (const QString* key = std::get_if<QString>(&target))
        return LaunchError{l10n.t(*key), false};
    launch.target = std::get<RemoteTarget>(target);
    return launch;
}

} // namespace ryn
