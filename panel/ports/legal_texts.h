#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The notes of the licences-and-trademarks window: its sections (a symbol and two text keys each)
// and the whole text as one plain text, in the language in use. The application implements it
// over its legal texts. Main thread.
class LegalTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application implements the legal texts")
    Q_PROPERTY(QVariantList sections READ sectionList CONSTANT)

public:
    struct Section {
        QString icon;
        QString titleKey;
        QString bodyKey;
    };

    using QObject::QObject;

    // In display order; the same list for the whole process.
    virtual QList<Section> sections() const = 0;
    // The rights line, then each section's title in capitals and its body, a blank line between.
    Q_INVOKABLE virtual QString plainText() const = 0;

    // The sections as QML reads them: objects with icon, titleKey and bodyKey.
    QVariantList sectionList() const;
};

} // namespace ryn
