/*
 * Exercises ClientPreferences against real settings files in a temporary folder. It covers stored
 * quality modes and smoothing choices, including absent, unknown, wrongly cased and non-text
 * values, and round trips through the setters. It also checks the link note in Vietnamese and
 * English.
 */
#include "viewer/client/client_preferences.h"

#include "base/user_defaults.h"
#include "protocol/store/l10n.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ryn;
using BoDemJitter::CheDo;

Q_DECLARE_METATYPE(CheDo)
Q_DECLARE_METATYPE(QualityMode)

class ClientPreferencesTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;

    std::unique_ptr<UserDefaults> defaultsWith(const QString& key, const QVariant& stored)
    {
        // The counter gives each call its own file, so a row never sees values left by an earlier
        // row; being static, it keeps counting across every test function.
        static int files = 0;
        auto defaults = std::make_unique<UserDefaults>(folder_.path() + QStringLiteral("/p%1.conf").arg(++files));
        // An invalid QVariant stands for an absent value: nothing is written under the key.
        if (stored.isValid())
            defaults->setValue(key, stored);
        return defaults;
    }

private slots:
    void storedQualityMode_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QualityMode>("mode");
        QTest::newRow("absent") << QVariant() << QualityMode::high;
        QTest::newRow("auto") << QVariant("auto") << QualityMode::automatic;
        QTest::newRow("saver") << QVariant("saver") << QualityMode::saver;
        QTest::newRow("case matters") << QVariant("Saver") << QualityMode::high;
        // A stored integer must still read back as high.
        QTest::newRow("not text") << QVariant(3) << QualityMode::high;
    }

    void storedQualityMode()
    {
        QFETCH(QVariant, stored);
        QFETCH(QualityMode, mode);
        auto owned = defaultsWith(ClientPreferences::qualityModeKey, stored);
        UserDefaults& defaults = *owned;
        QCOMPARE(ClientPreferences::qualityMode(defaults), mode);
        // Writing then reading each mode proves the round trip; the check after the loop expects
        // "saver", the last value written.
        for (QualityMode each : allQualityModes) {
            ClientPreferences::setQualityMode(defaults, each);
            QCOMPARE(ClientPreferences::qualityMode(defaults), each);
        }
        QCOMPARE(defaults.string(ClientPreferences::qualityModeKey), QStringLiteral("saver"));
    }

    void storedCheDoMuot_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<CheDo>("cheDo");
        QTest::newRow("absent") << QVariant() << CheDo::tuDong;
        QTest::newRow("muot") << QVariant("muot") << CheDo::muot;
        QTest::newRow("nhay") << QVariant("nhay") << CheDo::nhay;
        // "smooth" is not one of the raw values, so tuDong comes back.
        QTest::newRow("unknown") << QVariant("smooth") << CheDo::tuDong;
    }

    void storedCheDoMuot()
    {
        QFETCH(QVariant, stored);
        QFETCH(CheDo, cheDo);
        auto owned = defaultsWith(ClientPreferences::cheDoMuotKey, stored);
        UserDefaults& defaults = *owned;
        QCOMPARE(ClientPreferences::cheDoMuot(defaults), cheDo);
        ClientPreferences::setCheDoMuot(defaults, CheDo::nhay);
        QCOMPARE(defaults.string(ClientPreferences::cheDoMuotKey), QStringLiteral("nhay"));
    }

    void linkNote()
    {
        // Empty key and invalid value give a fresh file with nothing stored, used only to back
        // L10n.
        auto defaults = defaultsWith({}, {});
        // The lambda supplies the language list L10n is built with; setLang then fixes the
        // language each block of checks expects.
        L10n l10n(*defaults, [] { return QStringList{"vi-VN"}; });
        l10n.setLang(L10n::Lang::vi);
        using Path = ClientPreferences::LinkPath;
        QCOMPARE(ClientPreferences::linkNote(l10n, QualityMode::saver, Path::viaServer),
                 QStringLiteral("qua máy chủ · Tiết kiệm dữ liệu"));
        QCOMPARE(ClientPreferences::linkNote(l10n, QualityMode::high, Path::direct), QStringLiteral("đi thẳng · Nét nhất"));
        QCOMPARE(ClientPreferences::linkNote(l10n, QualityMode::high, Path::viaServerNoDirectPath),
                 QStringLiteral("qua máy chủ (không đi thẳng được) · Nét nhất"));
        // The same notes after switching to English, across all three paths.
        l10n.setLang(L10n::Lang::en);
        QCOMPARE(ClientPreferences::linkNote(l10n, QualityMode::saver, Path::viaServer), QStringLiteral("via server · Data saver"));
        QCOMPARE(ClientPreferences::linkNote(l10n, QualityMode::automatic, Path::direct), QStringLiteral("direct · Automatic"));
        QCOMPARE(ClientPreferences::linkNote(l10n, QualityMode::saver, Path::viaServerNoDirectPath),
                 QStringLiteral("via server (no direct path) · Data saver"));
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, without a GUI, before running the tests.
QTEST_GUILESS_MAIN(ClientPreferencesTest)
#include "client_preferences_test.moc"
