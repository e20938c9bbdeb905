#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The notes of the licences-and-trademarks window: its sections (a symbol, two text keys and what
// fills the body's placeholders each), the whole text as one plain text in the language in use,
// and the product's website. The application implements it over its legal texts. Main thread.
class LegalTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application implements the legal texts")
    Q_PROPERTY(QVariantList sections READ sectionList NOTIFY sectionsChanged)
    // The website's host name ("example.org"), opened over HTTPS; empty where the build names none.
    Q_PROPERTY(QString website READ website CONSTANT)

public:
    struct Section {
        QString icon;
        QString titleKey;
        QString bodyKey;
        QStringList bodyValues;
    };

    using QObject::QObject;

    // In display order: always the same sections, their bodies' values may change.
    virtual QList<Section> sections() const = 0;
    // The rights line, then each section's title in capitals and its body, a blank line between.
    Q_INVOKABLE virtual QString plainText() const = 0;
    virtual QString website() const = 0;

    // The sections as QML reads them: objects with icon, titleKey, bodyKey and bodyValues.
    QVariantList sectionList() const;

signals:
    void sectionsChanged();
};

} // namespace ryn
