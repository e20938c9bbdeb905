#pragma once

#include <QString>
#include <QStringView>

namespace ryn {

// The decimal digits 0-9 of a text, in order, everything else dropped. Machine IDs and
// passcodes are reduced to their digits before they are stored or compared, so that
// "123 456 789" and "123-456-789" name the same machine.
QString digitsOf(QStringView text);

// The display form of IDs and passcodes: the text in groups of `groupSize` characters as the
// user sees them (a combining mark stays with its character), one blank between groups, the last
// group possibly shorter. A group size below one leaves the text in one group.
QString inGroups(QStringView text, int groupSize);
// The same for a text of exactly `groups` full groups; any other text comes back unchanged.
QString inWholeGroups(QStringView text, int groupSize, int groups);

} // namespace ryn
