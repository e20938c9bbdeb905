#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace ryn::net {

// A host with perhaps its port, as a person or a proxy writes them: "host", "host:port",
// "[IPv6]", "[IPv6]:port", or an IPv6 address alone ("2001:db8::7", more than one colon, so no
// port follows it).
struct HostPort {
    QString host;                // without its brackets; what it names is the reader's to judge
    std::optional<quint16> port; // none where none was written
};

// Nothing for an empty host, an unclosed bracket, brackets around a host with no colon (they hold
// an IPv6 address alone), anything after the brackets but ":port", a colon with no port after it,
// or a port that is not a decimal number up to 65535 written without a sign or a leading zero.
std::optional<HostPort> splitHostPort(QStringView text);

} // namespace ryn::net
