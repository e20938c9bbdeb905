#pragma once

#include "panel/digit_text.h"
#include "panel/ports/saved_devices.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The remote panel's form that adds a saved machine: a name, the machine ID and its passcode, and
// the text key of the last failed save. Saving judges the ID before the passcode; editing a
// field leaves the error as it is. Main thread.
class AddDeviceForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ryn::SavedDevices* book READ book WRITE setBook NOTIFY bookChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(ryn::DigitText* id READ id CONSTANT)
    Q_PROPERTY(ryn::DigitText* code READ code CONSTANT)
    // Empty while there is none.
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY errorKeyChanged)

public:
    explicit AddDeviceForm(QObject* parent = nullptr);

    SavedDevices* book() const { return book_; }
    void setBook(SavedDevices* book);
    const QString& name() const { return name_; }
    void setName(const QString& name);
    DigitText* id() { return &id_; }
    DigitText* code() { return &code_; }
    const QString& errorKey() const { return errorKey_; }

    // Adds the machine to the book and empties the form; false, with the error set, when the ID
    // or the passcode is wrong.
    Q_INVOKABLE bool save();
    // Empties the fields and the error.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void clearError();

signals:
    void bookChanged();
    void nameChanged();
    void errorKeyChanged();

private:
    QString check() const;
    void setErrorKey(const QString& key);

    QPointer<SavedDevices> book_;
    QString name_;
    DigitText id_{9};
    DigitText code_{6};
    QString errorKey_;
};

} // namespace ryn
