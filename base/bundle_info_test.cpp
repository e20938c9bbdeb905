/*
 * Tests BundleInfo against the bundle file this build ships and against environment overrides. An
 * RAII helper sets one RYN_BUNDLE_ variable for its lifetime, so each override holds only inside
 * its scope. Data-driven rows cover the spellings a flag override accepts.
 */
#include "base/bundle_info.h"

#include <QTest>

using namespace ryn;

namespace {

// Sets an override for the life of the object.
class Override {
public:
    Override(const QString& name, const QByteArray& value) : variable_("RYN_BUNDLE_" + name.toUtf8())
    {
        // qputenv sets the variable even for an empty value, so an empty override still counts as
        // present.
        qputenv(variable_.constData(), value);
    }
    // Unsetting on destruction returns the entry to its compiled value for the checks that follow.
    ~Override() { qunsetenv(variable_.constData()); }

private:
    const QByteArray variable_;
};

} // namespace

class BundleInfoTest : public QObject {
    Q_OBJECT

private slots:
    // What the build ships: the project's version, the stand-in pairing server on loopback, no
    // browser viewer, no website, no updater, not a distribution's package, no preset role.
    void compiledEntries()
    {
        QCOMPARE(BundleInfo::version(), QStringLiteral(RYN_VERSION));
        QCOMPARE(BundleInfo::pairingHost(), QStringLiteral("127.0.0.1:8765"));
        QCOMPARE(BundleInfo::browserViewerHost(), QString());
        QCOMPARE(BundleInfo::website(), QString());
        // Comparing the optional with an empty QString expects the entry to be present as an empty
        // string, not missing.
        QCOMPARE(BundleInfo::text(BundleInfo::updateFeedKey), QString());
        QCOMPARE(BundleInfo::text(BundleInfo::updateKeyKey), QString());
        QCOMPARE(BundleInfo::text(BundleInfo::presetModeKey), QStringLiteral("unset"));
        QVERIFY(!BundleInfo::isDistroPackaged());
        QCOMPARE(BundleInfo::text(QStringLiteral("NoSuchEntry")), std::nullopt);
        // A flag that is text in the file reads as absent.
        QVERIFY(BundleInfo::flag(BundleInfo::pairingHostKey, true));
    }

    void textOverrides()
    {
        {
            const Override host(BundleInfo::pairingHostKey, "pair.example.net");
            QCOMPARE(BundleInfo::pairingHost(), QStringLiteral("pair.example.net"));
        }
        // The inner scope has destroyed the override, so the compiled host is read again.
        QCOMPARE(BundleInfo::pairingHost(), QStringLiteral("127.0.0.1:8765"));
        const Override empty(BundleInfo::versionKey, "");
        // The set-but-empty override beats the compiled version, so the result is empty rather
        // than "?".
        QCOMPARE(BundleInfo::version(), QString());
        const Override unknown(QStringLiteral("NoSuchEntry"), "x");
        // Overrides are consulted before the file, so even a name the file lacks yields text.
        QCOMPARE(BundleInfo::text(QStringLiteral("NoSuchEntry")), QStringLiteral("x"));
    }

    void flagOverrides_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("packaged");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("damaged keeps the build's") << QByteArray("yes please") << false;
        // An empty value is still set but matches none of the four spellings, so the compiled
        // false stays.
        QTest::newRow("empty keeps the build's") << QByteArray() << false;
    }

    void flagOverrides()
    {
        QFETCH(QByteArray, value);
        const Override packaged(BundleInfo::distroPackagedKey, value);
        QTEST(BundleInfo::isDistroPackaged(), "packaged");
    }
};

QTEST_GUILESS_MAIN(BundleInfoTest)
#include "bundle_info_test.moc"
