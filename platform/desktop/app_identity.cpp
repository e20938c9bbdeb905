#include "platform/desktop/app_identity.h"

#include "platform/x11/ewmh.h"
#include "platform/x11/x_property.h"

#include <QFileInfo>

namespace ryn {

namespace {

const QLatin1String desktopSuffix(".desktop");

QString stemOf(const QString& id)
{
    return id.endsWith(desktopSuffix) ? id.chopped(desktopSuffix.size()) : id;
}

} // namespace

DesktopEntryIndex::DesktopEntryIndex(std::vector<DesktopEntry> entries) : entries_(std::move(entries))
{
    for (qsizetype i = 0; i < qsizetype(entries_.size()); ++i) {
        const DesktopEntry& entry = entries_[size_t(i)];
        // The first entry with a key keeps it, as in the folder order.
        ids_.insert(entry.id, i);
        if (!entry.startupWMClass.isEmpty() && !startupClasses_.contains(entry.startupWMClass))
            startupClasses_.insert(entry.startupWMClass, i);
        const QString stem = stemOf(entry.id).toLower();
        for (const QString& key : {stem, stem.section(QLatin1Char('.'), -1)}) {
            if (!stems_.contains(key))
                stems_.insert(key, i);
        }
        const QString program = QFileInfo(entry.arguments.value(0)).fileName().toLower();
        if (!program.isEmpty() && !programs_.contains(program))
            programs_.insert(program, i);
    }
}

const DesktopEntry* DesktopEntryIndex::lookup(const QHash<QString, qsizetype>& table, const QString& key) const
{
    const auto found = table.constFind(key);
    return found == table.constEnd() ? nullptr : &entries_[size_t(*found)];
}

const DesktopEntry* DesktopEntryIndex::byId(const QString& id) const
{
    return lookup(ids_, id);
}

const DesktopEntry* DesktopEntryIndex::byStartupClass(const QString& windowClass) const
{
    return lookup(startupClasses_, windowClass);
}

const DesktopEntry* DesktopEntryIndex::byIdStem(const QString& name) const
{
    return lookup(stems_, name.toLower());
}

const DesktopEntry* DesktopEntryIndex::byProgram(const QString& name) const
{
    return lookup(programs_, name.toLower());
}

AppIdentity AppIdentity::of(XDisplay& display, XWindow window, const DesktopEntryIndex& entries)
{
    AppIdentity identity;
    identity.pid = Ewmh(display).processId(window);
    const auto gtkId = XProperty::text(display, window, "_GTK_APPLICATION_ID");
    if (gtkId && entries.byId(*gtkId + desktopSuffix)) {
        identity.appId = *gtkId + desktopSuffix;
        return identity;
    }
    const auto windowClass = XProperty::windowClass(display, window);
    if (!windowClass)
        return identity;
    const QString& className = windowClass->className;
    const QString& instance = windowClass->instance;
    const DesktopEntry* entry = nullptr;
    for (const QString& name : {className, instance}) {
        if (!entry && !name.isEmpty())
            entry = entries.byStartupClass(name);
    }
    for (const QString& name : {className, instance}) {
        if (!entry && !name.isEmpty())
            entry = entries.byIdStem(name);
    }
    if (!entry && !instance.isEmpty())
        entry = entries.byProgram(instance);
    identity.appId = entry ? entry->id : (className.isEmpty() ? instance : className);
    return identity;
}

} // namespace ryn
