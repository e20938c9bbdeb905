#pragma once

#include <QString>
#include <QStringView>

namespace ryn {

// The decimal digits 0-9 of a text, in order, everything else dropped. Machine IDs and
// passcodes are reduced to their digits before they are stored or compared, so that
// "123 456 789" and "123-456-789" name the same machine.
QString digitsOf(QStringView text);

} // namespace ryn
