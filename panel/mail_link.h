#pragma once

#include <QString>
#include <QUrl>

namespace ryn {

// The mail that hands a browser link on, as a "mailto:" address with no recipient: the subject,
// and a body of the message followed on its own line by the link.
QUrl mailLink(const QString& subject, const QString& message, const QString& link);

} // namespace ryn
