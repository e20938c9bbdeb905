#include "app/open_target.h"

#include "base/control_characters.h"
#include "base/digits.h"
#include "platform/net/address_text.h"
#include "platform/net/host_port.h"
#include "protocol/session/stream_security.h"
#include "protocol/store/device_book.h"
#include "viewer/window/machine_dial.h"

#include <QHostAddress>
#include <QRegularExpression>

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

// Why a host is not dialled as written: the key of the text that says so; empty when it is.
QString hostFault(const QString& host)
{
    if (!net::dialledAddress(host).isNull())
        return {};
    const qsizetype percent = host.indexOf(u'%');
    const QHostAddress scoped = percent < 0 ? QHostAddress() : net::addressFromText(QStringView(host).first(percent));
    if (scoped.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("cli.error.scope");
    // Qt and the resolver would read these as IPv4 addresses in one of their other forms.
    if (QHostAddress(host).protocol() == QAbstractSocket::IPv4Protocol || (isHostName(host) && net::endsInNumber(host)))
        return QStringLiteral("cli.error.ipv4");
    return isHostName(host) ? QString() : QStringLiteral("cli.error.target");
}

// "host", "host:port", "[v6]", "[v6]:port", or a bare IPv6 address; else the key of the text that
// says why it is none of them.
std::variant<HostAndPort, QString> parseAddress(const QString& text)
{
    const auto written = net::splitHostPort(text);
    if (!written || written->port == 0)
        return QStringLiteral("cli.error.target");
    if (const QString fault = hostFault(written->host); !fault.isEmpty())
        return fault;
    HostAndPort target{written->host};
    target.port = written->port.value_or(target.port);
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
        auto address = parseAddress(addressText);
        if (const QString* error = std::get_if<QString>(&address))
            return *error;
        target.address = std::get<HostAndPort>(address).host;
        target.port = std::get<HostAndPort>(address).port;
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
