/*
 * Falls back to "1.0" both when the key is missing and when its text is empty.
 */
#include "panel/app_version.h"

#include "base/bundle_info.h"

namespace ryn {

QString appVersion()
{
    const QString version = BundleInfo::text(BundleInfo::versionKey).value_or(QString());
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

} // namespace ryn
