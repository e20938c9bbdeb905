#pragma once

#include <QString>
#include <QStringList>

namespace ryn {

// Fills the printf-style placeholders of a user text, "%d" and "%@", with `values` in order;
// "%%" is a percent sign. A placeholder with no value left stays as it is, and values beyond the
// placeholders are ignored, so a text and its caller that disagree never fail.
QString fillPlaceholders(const QString& text, const QStringList& values);

} // namespace ryn
