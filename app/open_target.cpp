#include "app/open_target.h"

#include "base/control_characters.h"
#include "base/digits.h"
#include "protocol/session/stream_security.h"
#include "protocol/store/device_book.h"
#include "viewer/window/machine_dial.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <optional>

namespace ryn {

namespace {

struct HostAndPort {
    QString host;
    quint16 port = 5910;
};

bool isHostName(const QString& host)
{
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return host.size() <= 253 && name.match(host).hasMatch();
}

bool isAddress(const QString& host)
{
    QHostAddress address;
    return address.setAddress(host);
}

std::optional<quint16> portFrom(const QString& text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    if (!ok || port == 0 || port > 65535 || !text.front().isDigit())
        return std::nullopt;
    return quint16(port);
}

// "host", "host:port", "[v6]", "[v6]:port", or a bare IPv6 address.
std::optional<HostAndPort> parseAddress(const QString& text)
{
    HostAndPort target;
    QString portText;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        target.host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return std::nullopt;
        portText = rest.mid(1);
        if (!rest.isEmpty() && portText.isEmpty())
            return std::nullopt;
        if (QHostAddress(target.host).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
    } else if (text.count(u':') > 1) {
        target.host = text;
        if (!isAddress(target.host))
            return std::nullopt;
    } else {
        const qsizetype colon = text.indexOf(u':');
        target.host = colon < 0 ? text : text.left(colon);
        if (colon >= 0) {
            portText = text.mid(colon + 1);
            if (portText.isEmpty())
                return std::nullopt;
        }
        if (!isAddress(target.host) && !isHostName(target.host))
            return std::nullopt;
    }
    if (!portText.isEmpty()) {
        const std::optional<quint16> port = portFrom(portText);
        if (!port)
            return std::nullopt;
        target.port = *port;
    }
    return target;
}

// Digits, perhaps grouped by blanks or dashes, as IDs and passcodes are written.
bool isGroupedDigits(const QString& text)
{
    static const QRegularExpression grouped(QStringLiteral("^[0-9][0-9 -]*$"));
    return grouped.match(text).hasMatch();
}

} // namespace

namespace {

// The machine a 9-digit ID names: the saved machine with that ID, else one titled `name`.
std::variant<RemoteDevice, QString> deviceForID(const QString& written, const QString& name, const DeviceBook& book)
{
    const QString id = digitsOf(written);
    if (!isGroupedDigits(written) || id.size() != 9)
        return QStringLiteral("remote.err.id");
    if (!StreamSecurity::isValidDeviceID(id))
        return QStringLiteral("remote.err.badID");
    for (const RemoteDevice& saved : book.devices())
        if (saved.deviceID == id)
            return saved;
    RemoteDevice device;
    device.deviceID = id;
    device.name = name;
    return device;
}

} // namespace

std::variant<RemoteTarget, QString> resolveOpenTarget(const QString& text, const QString& passcode,
                                                      const DeviceBook& book)
{
    const QString written = text.trimmed();
    // Whatever a NUL or another control character hides, the parsers below would read less than
    // the whole text and dial what it does not say.
    if (hasControlCharacter(written))
        return QStringLiteral("cli.error.target");
    // "ID@address" dials the address and proves the passcode for that ID, as a host does once a
    // pairing server has given it one.
    const qsizetype at = written.indexOf(u'@');
    const bool byID = at >= 0 || isGroupedDigits(written);
    const bool byAddress = at >= 0 || !byID;
    const QString idText = at >= 0 ? written.left(at).trimmed() : written;
    const QString addressText = at >= 0 ? written.mid(at + 1).trimmed() : written;
    RemoteTarget target;
    target.device.name = written;
    target.passcode = passcode;
    if (byID) {
        const QString name = byAddress ? addressText : StreamSecurity::groupDigits(digitsOf(idText), 3, 9);
        auto device = deviceForID(idText, name, book);
        if (const QString* error = std::get_if<QString>(&device))
            return *error;
        target.device = std::get<RemoteDevice>(std::move(device));
        target.passcode = dialPasscode(target, book);
    }
    if (byAddress) {
        const std::optional<HostAndPort> address = parseAddress(addressText);
        if (!address)
            return QStringLiteral("cli.error.target");
        target.address = address->host;
        target.port = address->port;
    }
    // Six digits: anything else would be dialled only to be refused.
    const QString code = target.passcode.trimmed();
    if (code.isEmpty())
        return QStringLiteral("cli.error.noCode");
    if (!isGroupedDigits(code) || digitsOf(code).size() != 6)
        return QStringLiteral("remote.err.code");
    target.passcode = digitsOf(code);
    return target;
}

} // namespace ryn
