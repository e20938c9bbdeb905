/*
 * Checks AppModeStore against a private settings file. Reading a role never writes it back, each
 * setMode persists, only a real change notifies, and every role survives a round trip through its
 * raw text.
 */
#include "app/app_mode_store.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ryn;

class AppModeStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;

    QString settingsFile() const { return folder_.filePath(QStringLiteral("Ryn.conf")); }

private slots:
    void init()
    {
        QVERIFY(folder_.isValid());
        // Each test starts with no file, so a value left by an earlier row cannot leak into the
        // next one.
        QFile::remove(settingsFile());
    }

    void storedRole_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<AppMode::Value>("mode");
        QTest::newRow("client") << QVariant(QStringLiteral("client")) << AppMode::client;
        QTest::newRow("remote") << QVariant(QStringLiteral("remote")) << AppMode::remote;
        QTest::newRow("unset") << QVariant(QStringLiteral("unset")) << AppMode::unset;
        QTest::newRow("another case") << QVariant(QStringLiteral("Client")) << AppMode::unset;
        QTest::newRow("another word") << QVariant(QStringLiteral("host")) << AppMode::unset;
        QTest::newRow("missing") << QVariant() << AppMode::unset;
        // An integer is not parsed at all, because only string values are read as roles.
        QTest::newRow("a number") << QVariant(2) << AppMode::unset;
    }

    // Reading never writes: a damaged value stays until the next write replaces it.
    void storedRole()
    {
        QFETCH(QVariant, stored);
        UserDefaults defaults(settingsFile());
        // The "missing" row stores nothing, so the final comparison checks that the key is still
        // absent.
        if (stored.isValid())
            defaults.setValue(AppModeStore::key, stored);
        const AppModeStore store(defaults);
        QTEST(store.mode(), "mode");
        // The stored value is unchanged after construction, which shows that reading wrote
        // nothing.
        QCOMPARE(defaults.value(AppModeStore::key), stored);
    }

    // Every write persists, also of the same role; only a change notifies.
    void writes()
    {
        UserDefaults defaults(settingsFile());
        defaults.setValue(AppModeStore::key, QStringLiteral("client"));
        AppModeStore store(defaults);
        QSignalSpy changed(&store, &AppModeStore::modeChanged);

        // The key is removed first, so the check below proves that setting the current role still
        // writes it.
        defaults.remove(AppModeStore::key);
        store.setMode(AppMode::client);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(defaults.string(AppModeStore::key), QStringLiteral("client"));

        store.setMode(AppMode::remote);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store.mode(), AppMode::remote);
        // sync flushes the settings to disk, so a second UserDefaults opened on the same file sees
        // the new role.
        defaults.sync();
        QCOMPARE(UserDefaults(settingsFile()).string(AppModeStore::key), QStringLiteral("remote"));
    }

    void rawValues()
    {
        for (const AppMode::Value mode : {AppMode::unset, AppMode::client, AppMode::remote})
            QCOMPARE(AppMode::fromRawValue(AppMode::rawValue(mode)), mode);
        QCOMPARE(AppMode::fromRawValue(QString()), std::nullopt);
        // A leading blank makes the match fail, because the text is not trimmed.
        QCOMPARE(AppMode::fromRawValue(QStringLiteral(" client")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(AppModeStoreTest)
#include "app_mode_store_test.moc"
