#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace ryn {

class TextSource;

// The panel's texts as QML reads them, from the installed text source: `lookup` of a dotted key,
// `format` to fill its "%d" and "%@" in order. `revision` changes whenever the language or the
// source does; the QML singleton L10n reads it in every lookup, so that each binding showing a
// text is evaluated again and what is on screen is redrawn in the new language. One per engine.
class Texts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    explicit Texts(QObject* parent = nullptr);

    int revision() const { return revision_; }

    Q_INVOKABLE QString lookup(const QString& key) const;
    // `values` are shown as their text: a whole number without a fraction.
    Q_INVOKABLE QString format(const QString& key, const QVariantList& values) const;

    // The text of a key in the language in use now, or the key itself when no source is installed.
    static QString text(const QString& key);

signals:
    void revisionChanged();

private:
    void follow(TextSource* source);
    void bump();

    QPointer<TextSource> source_;
    QMetaObject::Connection languageConnection_;
    int revision_ = 0;
};

} // namespace ryn
