/*
 * Checks the shortcut catalogue's shape and the settings that hide its rows, each test on its own
 * defaults file. The catalogue and chord tests pin group order, sizes, names, symbols, key codes
 * and modifier bits. They also pin which rows press keys and which send action names. The rest
 * load ShortcutSettings over stored values and follow what it reads, filters, writes back and
 * signals.
 */
#include "viewer/window/shortcut_settings.h"

#include "base/user_defaults.h"
#include "platform/x11/key_code_table.h"
#include "resources/ui/symbol_table.h"

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ryn;

namespace {

// Flattens the groups' rows into names in catalogue order, so order as well as content is
// compared.
QStringList namesOf(const QList<ShortcutGroup>& groups)
{
    QStringList names;
    for (const ShortcutGroup& group : groups) {
        for (const MacShortcut& item : group.items)
            names << item.nameKey;
    }
    return names;
}

QSet<QString> setOf(const QStringList& names)
{
    return QSet<QString>(names.cbegin(), names.cend());
}

QStringList groupKeys(const QList<ShortcutGroup>& groups)
{
    QStringList keys;
    for (const ShortcutGroup& group : groups)
        keys << group.titleKey;
    return keys;
}

// Finds a catalogue row by name; an unknown name stops the whole run through qFatal rather than
// returning nothing.
const MacShortcut& shortcut(const QString& name)
{
    for (const ShortcutGroup& group : ShortcutGroup::all()) {
        for (const MacShortcut& item : group.items) {
            if (item.nameKey == name)
                return item;
        }
    }
    qFatal("no shortcut %s", qPrintable(name));
}

} // namespace

class ShortcutSettingsTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    std::unique_ptr<UserDefaults> defaults_;

    // Each call builds new settings that read whatever the defaults hold at that moment, as a
    // restart would.
    std::unique_ptr<ShortcutSettings> load() { return std::make_unique<ShortcutSettings>(*defaults_); }
    QSet<QString> stored() const { return setOf(defaults_->stringList(ShortcutSettings::storedKey)); }

private slots:
    void init()
    {
        // One file per test function and data row, so no row inherits another's stored list.
        defaults_ = std::make_unique<UserDefaults>(folder_.path() + "/" + QTest::currentTestFunction()
                                                   + QTest::currentDataTag() + ".conf");
    }

    // Five groups of 29 shortcuts, each named once, each key press a key the host knows, each
    // symbol one the windows can draw.
    void catalogue()
    {
        const QList<ShortcutGroup>& groups = ShortcutGroup::all();
        QCOMPARE(groupKeys(groups), (QStringList{"sc.group.screen", "sc.group.find", "sc.group.edit",
                                                 "sc.group.window", "sc.group.system"}));
        QList<int> sizes;
        for (const ShortcutGroup& group : groups) {
            sizes << int(group.items.size());
            QVERIFY2(SymbolTable::contains(group.icon), qPrintable(group.icon));
            QVERIFY(group.tint.isValid());
        }
        // Eight, four, seven, six and four rows add up to the 29 that the name and total counts
        // check next.
        QCOMPARE(sizes, (QList<int>{8, 4, 7, 6, 4}));
        const QStringList names = namesOf(groups);
        QCOMPARE(names.size(), 29);
        // A set of the same size as the list proves no name is repeated.
        QCOMPARE(setOf(names).size(), 29);
        QCOMPARE(ShortcutSettings::totalCount(), 29);
        QStringList actions;
        QStringList unavailable;
        for (const ShortcutGroup& group : groups) {
            for (const MacShortcut& item : group.items) {
                QVERIFY2(item.nameKey.startsWith(QStringLiteral("sc.")), qPrintable(item.nameKey));
                QVERIFY2(SymbolTable::contains(item.icon), qPrintable(item.icon));
                QVERIFY(!item.combo.isEmpty());
                // What the host cannot carry out presses no keys in the focused application.
                if (!item.available) {
                    // An unavailable row must carry an action, so it can never fall back to a key
                    // press.
                    QVERIFY2(item.action, qPrintable(item.nameKey));
                    unavailable << *item.action;
                }
                if (item.action) {
                    actions << *item.action;
                    // Action rows carry key 0 and no modifiers; key 0 alone cannot mark them,
                    // since it is also the A key.
                    QCOMPARE(item.key, quint16(0));
                    QCOMPARE(item.mods, quint8(0));
                } else {
                    QVERIFY2(KeyCodeTable::keySym(item.key).has_value(), qPrintable(item.nameKey));
                    // Only the four modifier bits 1, 2, 4 and 8 may be set.
                    QCOMPARE(item.mods & ~0x0F, 0);
                }
            }
        }
        QCOMPARE(actions, (QStringList{"showDesktop", "missionControl", "appWindows", "minimise", "spotlight", "launchpad",
                                       "tileLeft", "tileRight", "tileTop", "tileBottom", "tileFill", "forceQuit"}));
        QCOMPARE(unavailable, (QStringList{"missionControl", "appWindows", "spotlight", "launchpad"}));
    }

    // The editing chords are the ones every Linux program knows.
    void linuxChords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("combo");
        // Key 8 is keyC and mods 4 is ctrl; in the redo row, 12 is ctrl and shift, 4 plus 8;
        // lock's 37 is keyL, 0x25, with super, 1.
        QTest::newRow("copy") << "sc.copy" << 8 << 4 << "Ctrl+C";
        QTest::newRow("selectAll") << "sc.selectAll" << 0 << 4 << "Ctrl+A";
        QTest::newRow("redo") << "sc.redo" << 6 << 12 << "Ctrl+Shift+Z";
        QTest::newRow("lock") << "sc.lock" << 37 << 1 << "Super+L";
        QTest::newRow("quit") << "sc.quitApp" << 12 << 4 << "Ctrl+Q";
        QTest::newRow("fullscreen") << "sc.fullscreen" << 0x67 << 0 << "F11";
    }

    void linuxChords()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, combo);
        const MacShortcut& item = shortcut(name);
        QCOMPARE(int(item.key), key);
        QCOMPARE(int(item.mods), mods);
        QCOMPARE(item.combo, combo);
    }

    void enabledGroups_data()
    {
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<int>("shown");
        const QStringList all{"sc.group.screen", "sc.group.find", "sc.group.edit", "sc.group.window",
                              "sc.group.system"};
        // With nothing hidden all 29 rows show; hiding sc.copy leaves 28 and every group.
        QTest::newRow("nothing hidden") << QStringList() << all << 29;
        QTest::newRow("one shortcut") << QStringList{"sc.copy"} << all << 28;
        // Hiding the find group's four rows drops that group and leaves 29 minus 4, which is 25.
        QTest::newRow("a whole group")
            << QStringList{"sc.spotlight", "sc.launchpad", "sc.find", "sc.newTab"}
            << QStringList{"sc.group.screen", "sc.group.edit", "sc.group.window", "sc.group.system"} << 25;
        // Only sc.copy matches a row, so the two unknown names change nothing and 28 remain.
        QTest::newRow("unknown names") << QStringList{"sc.gone", "sc.copy", "khác"} << all << 28;
        // Hiding every row leaves no group; extra unknown names change nothing.
        QTest::newRow("all") << namesOf(ShortcutGroup::all()) << QStringList() << 0;
        QTest::newRow("all and unknown") << namesOf(ShortcutGroup::all()) + QStringList{"sc.gone", "sc.old"}
                                          << QStringList() << 0;
    }

    // The groups keep their order and lose only what is hidden; the count shown is of the
    // catalogue's rows, whatever else the stored list holds; the total stays 29.
    void enabledGroups()
    {
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, groups);
        QFETCH(int, shown);
        // Written before load, since the settings read the stored list only when they are made.
        defaults_->setValue(ShortcutSettings::storedKey, hidden);
        const auto settings = load();
        const QList<ShortcutGroup> enabled = settings->enabledGroups();
        QCOMPARE(groupKeys(enabled), groups);
        QCOMPARE(settings->shownCount(), shown);
        QCOMPARE(int(namesOf(enabled).size()), shown);
        QCOMPARE(ShortcutSettings::totalCount(), 29);
        for (const QString& name : namesOf(enabled))
            QVERIFY(!hidden.contains(name));
        // With nothing hidden the filtered copy must equal the catalogue field for field, through
        // the defaulted operator==.
        if (hidden.isEmpty())
            QCOMPARE(enabled, ShortcutGroup::all());
    }

    // Names that match no shortcut are kept through every later save; the same name twice is one.
    void storedNamesSurvive()
    {
        // The stored list holds sc.copy twice; read as a set it becomes two names.
        defaults_->setValue(ShortcutSettings::storedKey, QStringList{"sc.gone", "sc.copy", "sc.copy"});
        auto settings = load();
        QCOMPARE(settings->disabled(), (QSet<QString>{"sc.gone", "sc.copy"}));
        settings->setEnabled(false, shortcut(QStringLiteral("sc.paste")));
        // Three entries: the unknown name, sc.copy once and sc.paste, since store writes the set
        // rather than the list it read.
        QCOMPARE(defaults_->stringList(ShortcutSettings::storedKey).size(), 3);
        QCOMPARE(stored(), (QSet<QString>{"sc.gone", "sc.copy", "sc.paste"}));
        settings->setEnabled(true, shortcut(QStringLiteral("sc.copy")));
        QCOMPARE(stored(), (QSet<QString>{"sc.gone", "sc.paste"}));
        QCOMPARE(load()->disabled(), (QSet<QString>{"sc.gone", "sc.paste"}));
    }

    // What the user defaults hold that is not a list of names hides nothing.
    void storedValueOfAnotherKind_data()
    {
        QTest::addColumn<QVariant>("value");
        // A number, a map keyed by a shortcut name and a list of numbers are each read as no
        // hidden names.
        QTest::newRow("number") << QVariant(42);
        QTest::newRow("map") << QVariant(QVariantMap{{"sc.copy", true}});
        QTest::newRow("list of numbers") << QVariant(QVariantList{1, 2});
    }

    void storedValueOfAnotherKind()
    {
        QFETCH(QVariant, value);
        defaults_->setValue(ShortcutSettings::storedKey, value);
        const auto settings = load();
        QVERIFY(settings->disabled().isEmpty());
        QCOMPARE(settings->shownCount(), 29);
    }

    // setEnabled and reset always tell and store; a plain assignment tells only of a change but
    // stores either way.
    void notifications()
    {
        auto settings = load();
        QSignalSpy changed(settings.get(), &ShortcutSettings::disabledChanged);
        QSignalSpy groups(settings.get(), &ShortcutGroupSource::enabledGroupsChanged);
        // sc.copy was not hidden, yet the signal and its relay both fire and the key is written.
        settings->setEnabled(true, shortcut(QStringLiteral("sc.copy")));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(groups.size(), 1);
        QVERIFY(defaults_->contains(ShortcutSettings::storedKey));
        // Going from the empty set to one name is a change, so the count reaches 2.
        settings->setDisabled({QStringLiteral("sc.cut")});
        QCOMPARE(changed.size(), 2);
        // With the key removed and the same set given again, no signal fires, but the store still
        // rewrites the key.
        defaults_->remove(ShortcutSettings::storedKey);
        settings->setDisabled({QStringLiteral("sc.cut")});
        QCOMPARE(changed.size(), 2);
        QCOMPARE(stored(), (QSet<QString>{"sc.cut"}));
        // Reset signals each time, even the second call, when the set is already empty.
        settings->reset();
        QCOMPARE(changed.size(), 3);
        settings->reset();
        QCOMPARE(changed.size(), 4);
    }

    // Reset keeps the key, holding no name; the next start shows everything.
    void resetKeepsAnEmptyList()
    {
        defaults_->setValue(ShortcutSettings::storedKey, QStringList{"sc.copy", "sc.gone"});
        load()->reset();
        QVERIFY(defaults_->contains(ShortcutSettings::storedKey));
        QVERIFY(stored().isEmpty());
        const auto again = load();
        QVERIFY(again->disabled().isEmpty());
        QCOMPARE(again->enabledGroups(), ShortcutGroup::all());
    }
};

QTEST_GUILESS_MAIN(ShortcutSettingsTest)
#include "shortcut_settings_test.moc"
