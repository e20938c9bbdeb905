/*
 * Builds four hash tables from names to positions in the owned entries vector, and each lookup
 * returns a pointer into that vector. Those pointers are valid only as long as this index lives.
 * The constructor fills every table in one pass in entry order, so the earliest entry keeps any
 * key that several entries share.
 */
#include "platform/desktop/desktop_entry_index.h"

#include <QFileInfo>

namespace ryn {

namespace {

QString stemOf(const QString& id)
{
    const QLatin1String suffix(".desktop");
    return id.endsWith(suffix) ? id.chopped(suffix.size()) : id;
}

} // namespace

DesktopEntryIndex::DesktopEntryIndex(std::vector<DesktopEntry> entries) : entries_(std::move(entries))
{
    for (qsizetype i = 0; i < qsizetype(entries_.size()); ++i) {
        const DesktopEntry& entry = entries_[size_t(i)];
        // The first entry with a key keeps it, as in the folder order.
        if (!ids_.contains(entry.id))
            ids_.insert(entry.id, i);
        // startupClasses_ keys keep their case, so byStartupClass matches case-sensitively; the
        // other name tables are lower-cased.
        if (!entry.startupWMClass.isEmpty() && !startupClasses_.contains(entry.startupWMClass))
            startupClasses_.insert(entry.startupWMClass, i);
        // "org.gnome.Calculator.desktop" gives the keys "org.gnome.calculator" and "calculator";
        // for an id without dots both keys are equal and the second insert is skipped.
        const QString stem = stemOf(entry.id).toLower();
        for (const QString& key : {stem, stem.section(QLatin1Char('.'), -1)}) {
            if (!stems_.contains(key))
                stems_.insert(key, i);
        }
        // value(0) gives an empty string for an entry without arguments, and an empty program name
        // is not indexed.
        const QString program = QFileInfo(entry.arguments.value(0)).fileName().toLower();
        if (!program.isEmpty() && !programs_.contains(program))
            programs_.insert(program, i);
    }
}

const DesktopEntry* DesktopEntryIndex::lookup(const QHash<QString, qsizetype>& table, const QString& key) const
{
    const auto found = table.constFind(key);
    // The stored position is turned back into the entry's address in entries_.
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
    // The name is lower-cased to match the lower-case keys built in the constructor.
    return lookup(stems_, name.toLower());
}

const DesktopEntry* DesktopEntryIndex::byProgram(const QString& name) const
{
    return lookup(programs_, name.toLower());
}

} // namespace ryn
