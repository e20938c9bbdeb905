#pragma once

#include <QString>

namespace ryn {

// A name as one line of at most `longest` characters: line breaks, tabs and other control
// characters become blanks, runs of blanks one, and a longer name ends in an ellipsis.
QString singleLine(const QString& name, qsizetype longest);

} // namespace ryn
