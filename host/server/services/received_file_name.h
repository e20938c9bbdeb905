#pragma once

#include <QString>

namespace ryn {

// The names a received file may be stored under, made from the name the viewer sent.
struct ReceivedFileName {
    // For a name that is absent, or that names no file of its own.
    static inline const QString defaultName = QStringLiteral("ryndo-file");
    // The numbers of "name (n).ext" go up to this.
    static constexpr int highestNumber = 9999;
    // The longest file name the file systems of Linux take, in UTF-8 bytes.
    static constexpr qsizetype maxBytes = 255;

    // The last path component of the sent name, so that the file can only land in the folder it
    // is given. A name holding NUL, or one made only of slashes or dots, becomes the default name.
    // A name too long to be stored with a number is shortened, keeping its extension.
    static QString sanitize(const QString& sent);

    // The name to try after `attempt` earlier ones were taken: the name itself, then, counting
    // from 2, "report (2).pdf", "report (3).pdf", ... ("notes (2)" without an extension). Empty
    // after the highest number.
    static QString candidate(const QString& name, int attempt);
};

} // namespace ryn
