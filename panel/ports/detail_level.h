#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// How much the host panel shows: the simple level or the detailed one, as the settings chose.
// The application implements it over its settings. Main thread.
class DetailLevel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application implements the detail level")
    Q_PROPERTY(bool detailed READ detailed NOTIFY detailedChanged)

public:
    using QObject::QObject;

    virtual bool detailed() const = 0;

signals:
    void detailedChanged();
};

} // namespace ryn
