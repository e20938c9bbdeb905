#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The symbol table as QML reads it: Symbols.glyph("gearshape").
class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QString glyph(const QString& name) const;
};

} // namespace ryn
