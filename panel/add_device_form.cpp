/*
 * Backs the add-machine form. save() runs check() and stores the first failing rule's key in
 * errorKey. Only when no rule fails and a book is set does it pass the trimmed name and the bare
 * ID and passcode digits to the book, then empty the form. Setters signal only on real changes.
 */
#include "panel/add_device_form.h"

#include "protocol/session/stream_security.h"
#include "panel/ports/saved_devices.h"

namespace ryn {

namespace {

// Must match the sizes the id_ and code_ fields are built with in the header (9 and 6), or a full
// entry would never pass check().
constexpr int idDigits = 9;
constexpr int passcodeDigits = 6;

// Blanks and tabs at the two ends go; line breaks are not the kind of blank a name field has.
QString trimmedName(const QString& name)
{
    // Tab is a control character outside Separator_Space, so it is tested on its own. The category
    // also takes no-break and other wide spaces.
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && blank(name.at(begin)))
        ++begin;
    while (end > begin && blank(name.at(end - 1)))
        --end;
    // An all-blank name comes out empty, and the book then picks its own name, as the tests show.
    return name.mid(begin, end - begin);
}

} // namespace

AddDeviceForm::AddDeviceForm(QObject* parent) : QObject(parent) {}

void AddDeviceForm::setBook(SavedDevices* book)
{
    if (book == book_)
        return;
    book_ = book;
    emit bookChanged();
}

void AddDeviceForm::setName(const QString& name)
{
    if (name == name_)
        return;
    name_ = name;
    emit nameChanged();
}

bool AddDeviceForm::save()
{
    setErrorKey(check());
    // With no book the error stays empty, yet nothing is saved and the form keeps its input.
    if (!errorKey_.isEmpty() || !book_)
        return false;
    book_->add(trimmedName(name_), id_.digits(), code_.digits());
    reset();
    return true;
}

QString AddDeviceForm::check() const
{
    const QString id = id_.digits();
    if (id.size() != idDigits)
        return QStringLiteral("remote.err.id");
    if (!StreamSecurity::isValidDeviceID(id))
        return QStringLiteral("remote.err.badID");
    if (code_.digits().size() != passcodeDigits)
        return QStringLiteral("remote.err.code");
    return {};
}

void AddDeviceForm::reset()
{
    setName({});
    id_.setText({});
    code_.setText({});
    clearError();
}

void AddDeviceForm::clearError()
{
    setErrorKey({});
}

void AddDeviceForm::setErrorKey(const QString& key)
{
    if (key == errorKey_)
        return;
    errorKey_ = key;
    emit errorKeyChanged();
}

} // namespace ryn
