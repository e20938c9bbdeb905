#pragma once

#include <QString>
#include <QStringView>

namespace ryn::pairing_server {

// Exactly nine ASCII digits: what a call or a wait may name.
bool isNineDigits(QStringView text);
// A machine ID as hosts keep them: nine digits, the last the Luhn digit of the eight before it.
bool isMachineID(QStringView text);
// Eight random digits and their Luhn digit.
QString randomMachineID();

} // namespace ryn::pairing_server
