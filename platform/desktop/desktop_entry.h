#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ryn {

// One application's desktop entry (a ".desktop" file of the freedesktop.org format), reduced to
// what the application roster and the launcher use. The id is the desktop-file id: the file's
// path below its "applications" folder with "/" turned into "-" ("org.gnome.Calculator.desktop").
struct DesktopEntry {
    QString id;
    QString path;
    QString name;           // in the user's language where the entry has it
    QString icon;           // an icon-theme name or an absolute file path; empty for none
    QStringList arguments;  // the program and its arguments, field codes removed
    QString startupWMClass; // the WM_CLASS its windows carry, when the entry says
    bool hidden = false;    // "Hidden": deleted by the user; it hides entries of the same id
    bool noDisplay = false; // "NoDisplay": not meant to be listed

    // Nothing for a file that cannot be read, is not UTF-8 or too large, has no "Desktop Entry"
    // group, is not of type "Application", or lacks a name or a runnable Exec line. A hidden
    // entry is returned even without them, so that it can hide others.
    static std::optional<DesktopEntry> load(const QString& path, const QString& id,
                                            const QString& locale = messagesLocale());

    // A string value as the file holds it: backslashes, line breaks, tabs and carriage returns escaped, so
    // that `load` reads back the same text.
    static QString escaped(const QString& value);

    // The locale that picks translated keys: $LC_ALL, else $LC_MESSAGES, else $LANG.
    static QString messagesLocale();
    // The key suffixes to try for a locale "lang_COUNTRY.ENCODING@MODIFIER", best first:
    // lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang.
    static QStringList localeSuffixes(const QString& locale);
};

} // namespace ryn
