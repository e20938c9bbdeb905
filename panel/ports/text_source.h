#pragma once

#include <QObject>
#include <QString>

namespace ryn {

// Where the panel's texts come from: the text of a dotted key in the language in use, and word
// of a change of that language. A key the tables lack comes back unchanged. The application
// implements it over its text table. Main thread.
class TextSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QString text(const QString& key) const = 0;

signals:
    void languageChanged();
};

} // namespace ryn
