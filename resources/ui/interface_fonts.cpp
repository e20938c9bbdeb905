/*
 * Checks that the interface's three font families are installed, matching names regardless of
 * letter case. It logs each missing family once, together with the family Qt substitutes for it.
 */
#include "resources/ui/interface_fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLoggingCategory>

namespace ryn {

namespace {

Q_LOGGING_CATEGORY(fontsLog, "ryn.ui.fonts")

} // namespace

QStringList InterfaceFonts::families()
{
    return {QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Mono"), QStringLiteral("Material Icons")};
}

QStringList InterfaceFonts::missing(const QStringList& installed)
{
    QStringList absent;
    for (const QString& family : families()) {
        if (!installed.contains(family, Qt::CaseInsensitive))
            absent << family;
    }
    return absent;
}

QStringList InterfaceFonts::reportMissing()
{
    // The static local runs the lookup and logging only on the first call, thread-safely, and
    // later calls return the same list.
    static const QStringList absent = [] {
        const QStringList list = missing(QFontDatabase::families());
        for (const QString& family : list) {
            qCWarning(fontsLog).noquote() << "font" << family << "is not installed; drawing with"
                                          << QFontInfo(QFont(family)).family() << "in its place";
        }
        return list;
    }();
    return absent;
}

} // namespace ryn
