/*
 * Every test writes under a temporary folder that initTestCase makes the XDG config home. This
 * must happen before the first call to standard(), because that store is opened once and keeps its
 * path for the whole process. The other tests open their own files in that folder and check the
 * round trip through the file, the fallbacks for mismatched types, and concurrent use.
 */
#include "base/user_defaults.h"

#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace ryn;

class UserDefaultsTest : public QObject {
    Q_OBJECT

    QTemporaryDir config_;

private slots:
    void initTestCase()
    {
        QVERIFY(config_.isValid());
        // Set before any test slot runs, so that standard() resolves its folder inside the
        // temporary directory.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }

    void standardStoreLivesInTheConfigFolder()
    {
        QCOMPARE(UserDefaults::standard().filePath(), config_.path() + "/Ryn/Ryn.conf");
    }

    void valuesSurviveANewInstance()
    {
        const QString path = config_.path() + "/roundtrip.conf";
        // Bytes that are not text check that a byte array survives the INI file's text form
        // unchanged.
        const QByteArray key32(32, '\x07');
        {
            UserDefaults defaults(path);
            defaults.setValue("ryndo.ui.language", "en");
            defaults.setValue("ryndo.power.intervalMinutes", 45);
            defaults.setValue("ryndo.remote.showBar", false);
            defaults.setValue("ryndo.picture.scale", 0.75);
            defaults.setValue("ryndo.hostkey.123456789", key32);
            defaults.setValue("ryndo.quyen.daHoi", QVariantMap{{"ghiManHinh", "abc"}});
            defaults.setValue("ryndo.list", QStringList{"a", "b"});
            defaults.setValue("ryndo.gone", 1);
            // Setting and then removing a key checks that remove() also keeps the key out of the
            // written file.
            defaults.remove("ryndo.gone");
            defaults.sync();
        }
        // A fresh instance has nothing in memory, so every value below comes back through the text
        // read from the file.
        UserDefaults reopened(path);
        QCOMPARE(reopened.string("ryndo.ui.language"), QStringLiteral("en"));
        QCOMPARE(reopened.integer("ryndo.power.intervalMinutes"), 45);
        // The fallback is true, so reading false proves the stored value was read.
        QCOMPARE(reopened.boolValue("ryndo.remote.showBar", true), false);
        QCOMPARE(reopened.real("ryndo.picture.scale"), 0.75);
        QCOMPARE(reopened.data("ryndo.hostkey.123456789"), key32);
        QCOMPARE(reopened.dictionary("ryndo.quyen.daHoi").value("ghiManHinh").toString(), QStringLiteral("abc"));
        QCOMPARE(reopened.stringList("ryndo.list"), (QStringList{"a", "b"}));
        QVERIFY(!reopened.contains("ryndo.gone"));
    }

    void wrongTypesAndMissingKeysReadAsTheFallback()
    {
        UserDefaults defaults(config_.path() + "/types.conf");
        defaults.setValue("text", "hello");
        QCOMPARE(defaults.integer("text", -1), -1);
        QCOMPARE(defaults.boolValue("text", true), true);
        QVERIFY(defaults.data("text").isEmpty());
        QVERIFY(defaults.dictionary("text").isEmpty());
        QCOMPARE(defaults.string("missing", "fallback"), QStringLiteral("fallback"));
        defaults.setValue("number", 5);
        // The 5 is still held as a number in memory, so string() refuses it.
        QCOMPARE(defaults.string("number", "n/a"), QStringLiteral("n/a"));
    }

    void usableFromManyThreads()
    {
        UserDefaults defaults(config_.path() + "/threads.conf");
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&defaults, t] {
                for (int i = 0; i < 200; ++i) {
                    defaults.setValue(QStringLiteral("k%1").arg(t), i);
                    defaults.integer(QStringLiteral("k%1").arg((t + 1) % 4));
                }
            });
        for (auto& thread : threads)
            thread.join();
        for (int t = 0; t < 4; ++t)
            QCOMPARE(defaults.integer(QStringLiteral("k%1").arg(t)), 199);
    }
};

QTEST_GUILESS_MAIN(UserDefaultsTest)
#include "user_defaults_test.moc"
