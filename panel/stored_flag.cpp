/*
 * Implements a Boolean preference stored in the user defaults. A hidden process-wide notifier,
 * FlagWrites, carries the key of each toggle to every StoredFlag, and each flag re-emits
 * valueChanged only when that key is its own. Reads always go to the currently installed defaults,
 * so replacing them just needs a valueChanged.
 */
#include "panel/stored_flag.h"

#include "base/user_defaults.h"
#include "panel/panel.h"

namespace ryn {

namespace {

// Tells every flag of a key that one of them was toggled.
class FlagWrites : public QObject {
    Q_OBJECT

public:
    static FlagWrites& instance()
    {
        // Created once on the first call and then shared by every flag, so toggles reach flags
        // owned by different parents.
        static FlagWrites* const writes = new FlagWrites;
        return *writes;
    }

signals:
    void written(const QString& key);
};

} // namespace

StoredFlag::StoredFlag(QObject* parent) : QObject(parent)
{
    connect(&FlagWrites::instance(), &FlagWrites::written, this, [this](const QString& key) {
        if (key == key_)
            emit valueChanged();
    });
    // New ports may bring different defaults, so the value is announced as changed without
    // comparing.
    connect(&Panel::instance(), &Panel::portsChanged, this, &StoredFlag::valueChanged);
}

void StoredFlag::setKey(const QString& key)
{
    if (key == key_)
        return;
    key_ = key;
    emit valueChanged();
}

void StoredFlag::setDefaultValue(bool value)
{
    if (value == defaultValue_)
        return;
    defaultValue_ = value;
    emit valueChanged();
}

bool StoredFlag::value() const
{
    const UserDefaults* defaults = Panel::ports().defaults;
    // Without installed defaults or with an empty key, the flag shows only its default.
    return defaults && !key_.isEmpty() ? defaults->boolValue(key_, defaultValue_) : defaultValue_;
}

void StoredFlag::toggle()
{
    UserDefaults* defaults = Panel::ports().defaults;
    if (!defaults || key_.isEmpty())
        return;
    // Reads through value(), so a key never written, with a default of true, is stored as false.
    defaults->setValue(key_, !value());
    // This also reaches this flag through its own connection, so the toggled flag announces its
    // change the same way the others do.
    emit FlagWrites::instance().written(key_);
}

} // namespace ryn

#include "stored_flag.moc"
