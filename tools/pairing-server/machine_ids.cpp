/*
 * Checks and makes nine-digit machine IDs: the digit test stands alone for what a call or wait may
 * name, and a full ID must also pass the stream security's device-ID check.
 */
#include "tools/pairing-server/machine_ids.h"

#include "platform/crypto/random.h"
#include "protocol/session/stream_security.h"

#include <QtEndian>

#include <algorithm>

namespace ryn::pairing_server {

bool isNineDigits(QStringView text)
{
    return text.size() == 9
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isMachineID(QStringView text)
{
    return isNineDigits(text) && StreamSecurity::isValidDeviceID(text);
}

QString randomMachineID()
{
    // 64 random bits modulo 10^8: the bias is below one part in 10^11.
    const quint64 random = qFromBigEndian<quint64>(crypto::randomBytes(8).constData());
    // Pads to eight digits, so a draw of 42 gives 00000042 and the ID still has nine digits with
    // its check digit.
    const QString payload = QStringLiteral("%1").arg(random % 100'000'000, 8, 10, QLatin1Char('0'));
    return payload + QString::number(StreamSecurity::luhnCheckDigit(payload));
}

} // namespace ryn::pairing_server
