/*
 * Holds the machine's role. It is read once from the user defaults at construction and written
 * back by persist on each setMode.
 */
#include "app/app_mode_store.h"

namespace ryn {

namespace {

AppMode::Value storedMode(const UserDefaults& defaults, const QString& key)
{
    const QVariant stored = defaults.value(key);
    // A value of any other type, such as a number, counts as unset and is never converted to text.
    if (stored.typeId() != QMetaType::QString)
        return AppMode::unset;
    return AppMode::fromRawValue(stored.toString()).value_or(AppMode::unset);
}

} // namespace

AppModeStore::AppModeStore(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), mode_(storedMode(defaults, key))
{
}

void AppModeStore::setMode(AppMode::Value mode)
{
    // The comparison is taken before persisting, so the write happens even when the role is the
    // same, and the signal is sent only on a change.
    const bool changed = mode_.exchange(mode) != mode;
    persist();
    if (changed)
        emit modeChanged();
}

void AppModeStore::persist()
{
    defaults_.setValue(key, AppMode::rawValue(mode_.load()));
}

} // namespace ryn
