#pragma once

#include <QStringList>
#include <QtGlobal>

namespace ryn::testing {

// The languages a screenshot test draws its windows in: both, or only the one
// $RYN_SCREENSHOT_LANGUAGE names, so that one program runs as a test per language side by side
// and each stays well within its time.
inline QStringList screenshotLanguages()
{
    const QString only = qEnvironmentVariable("RYN_SCREENSHOT_LANGUAGE");
    if (!only.isEmpty())
        return {only};
    return {QStringLiteral("vi"), QStringLiteral("en")};
}

} // namespace ryn::testing
