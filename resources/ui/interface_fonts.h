#pragma once

#include <QStringList>

namespace ryn {

// The font families the interface draws with (Theme's): text, digits and icons.
struct InterfaceFonts {
    static QStringList families();
    // The families of `families()` that `installed` lacks.
    static QStringList missing(const QStringList& installed);
    // Writes one log line per family this machine lacks, naming the font drawn in its place,
    // once per process; returns those families. Qt falls back by itself.
    static QStringList reportMissing();
};

} // namespace ryn
