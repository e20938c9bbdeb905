#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The text of a number field (a machine ID or a passcode), kept grouped: every text written to it
// keeps at most `mostDigits` digits, in groups of three. A field binds its text to `text` and
// writes each edit back; when the grouped text differs from what was typed, `textChanged` tells
// the field to show the grouped text, which puts the cursor at its end. Main thread.
class DigitText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int mostDigits READ mostDigits WRITE setMostDigits NOTIFY mostDigitsChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString digits READ digits NOTIFY textChanged)

public:
    explicit DigitText(int mostDigits = 9, QObject* parent = nullptr);

    int mostDigits() const { return mostDigits_; }
    void setMostDigits(int mostDigits);
    const QString& text() const { return text_; }
    void setText(const QString& typed);
    QString digits() const;

signals:
    void mostDigitsChanged();
    void textChanged();

private:
    int mostDigits_;
    QString text_;
};

} // namespace ryn
