#pragma once

#include <QDir>
#include <QProcessEnvironment>
#include <QString>

namespace ryn::testing {

// A program's environment with a home of its own: HOME, and its XDG folders (data, config, state
// with the program log, cache) below it, made when missing.
inline QProcessEnvironment withOwnHome(QProcessEnvironment environment, const QString& home)
{
    environment.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"data", "config", "state", "cache"}) {
        const QString path = home + u'/' + QLatin1String(name);
        QDir().mkpath(path);
        environment.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(name).toUpper()), path);
    }
    return environment;
}

} // namespace ryn::testing
