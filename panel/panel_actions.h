#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// What the panel's buttons do beyond the ports: end the program, open the legal window, put a
// text on the clipboard, mail a link, and the version shown. Main thread.
class PanelActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)

public:
    using QObject::QObject;

    // At once, with nothing saved or stopped first.
    Q_INVOKABLE void quit() const;
    Q_INVOKABLE void openLegalWindow() const;
    // Replaces what the clipboard holds with the text, as plain text.
    Q_INVOKABLE void copyText(const QString& text) const;
    // Hands a link on in a new mail with the subject, and the message before the link.
    Q_INVOKABLE void shareByMail(const QString& subject, const QString& message, const QString& link) const;

    QString appVersion() const;
};

} // namespace ryn
