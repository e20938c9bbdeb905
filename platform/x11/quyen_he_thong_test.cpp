#include "platform/x11/quyen_he_thong.h"

#include "base/user_defaults.h"
#include "platform/x11/xvfb_session.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ryn;

namespace {

const QString askedKey = QStringLiteral("ryndo.quyen.daHoi");

} // namespace

class QuyenHeThongTest : public QObject {
    Q_OBJECT

    QTemporaryDir config;
    XvfbSession session;

private slots:
    void initTestCase()
    {
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        QVERIFY(session.start(QSize(64, 48)));
    }

    void init() { UserDefaults::standard().remove(askedKey); }

    void buildIdentityIsTheProgramsHash()
    {
        QFile program(QStringLiteral("/proc/self/exe"));
        QVERIFY(program.open(QIODevice::ReadOnly));
        const QByteArray hash = QCryptographicHash::hash(program.readAll(), QCryptographicHash::Sha256).toHex();
        QCOMPARE(QuyenHeThong::buildIdentity(), QString::fromLatin1(hash));
        QCOMPARE(QuyenHeThong::buildIdentity(), QuyenHeThong::buildIdentity());
    }

    void identifiers()
    {
        QCOMPARE(QuyenHeThong::identifier(true), QStringLiteral("troNang"));
        QCOMPARE(QuyenHeThong::identifier(false), QStringLiteral("ghiManHinh"));
    }

    void grantedOnAServerWithTheExtensions_data()
    {
        QTest::addColumn<bool>("accessibility");
        QTest::newRow("screen recording") << false;
        QTest::newRow("accessibility") << true;
    }

    // Granted or not, the ask is recorded under this build.
    void grantedOnAServerWithTheExtensions()
    {
        QFETCH(bool, accessibility);
        QVERIFY(QuyenHeThong::requestIfNeeded(accessibility));
        QCOMPARE(QuyenHeThong::daHoi(),
                 (QHash<QString, QString>{{QuyenHeThong::identifier(accessibility), QuyenHeThong::buildIdentity()}}));

        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        const bool withoutDisplay = QuyenHeThong::requestIfNeeded(!accessibility);
        qputenv("DISPLAY", display);
        QVERIFY(!withoutDisplay);
        QCOMPARE(QuyenHeThong::daHoi().size(), qsizetype(2));
    }

    void missingExtensions_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("screenRecording");
        QTest::addColumn<bool>("accessibility");
        QTest::newRow("no shared memory") << "MIT-SHM" << false << true;
        QTest::newRow("no damage") << "DAMAGE" << false << true;
        QTest::newRow("no input extension") << "XTEST" << true << false;
    }

    // A server without an extension a permission needs does not grant it.
    void missingExtensions()
    {
        QFETCH(QString, extension);
        QFETCH(bool, screenRecording);
        QFETCH(bool, accessibility);
        const QByteArray display = qgetenv("DISPLAY");
        {
            XvfbSession lacking;
            QVERIFY(lacking.start(QSize(64, 48), {QStringLiteral("-extension"), extension}));
            QCOMPARE(QuyenHeThong::isGrantedNow(false), screenRecording);
            QCOMPARE(QuyenHeThong::isGrantedNow(true), accessibility);
        }
        qputenv("DISPLAY", display);
    }

    void askedRecord_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("readsAsEmpty");
        QTest::newRow("missing") << QVariant() << true;
        QTest::newRow("texts") << QVariant(QVariantMap{{"troNang", "abc"}}) << false;
        QTest::newRow("one value not text") << QVariant(QVariantMap{{"troNang", "abc"}, {"ghiManHinh", 7}}) << true;
        QTest::newRow("not a dictionary") << QVariant(QStringLiteral("abc")) << true;
    }

    // A record with any value that is not text reads as empty, and the next write keeps only the
    // entry it writes.
    void askedRecord()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, readsAsEmpty);
        if (stored.isValid())
            UserDefaults::standard().setValue(askedKey, stored);
        QCOMPARE(QuyenHeThong::daHoi().isEmpty(), readsAsEmpty);
        QuyenHeThong::markAsked(false);
        const QHash<QString, QString> record = QuyenHeThong::daHoi();
        QCOMPARE(record.value(QStringLiteral("ghiManHinh")), QuyenHeThong::buildIdentity());
        QCOMPARE(record.size(), qsizetype(readsAsEmpty ? 1 : 2));
    }
};

QTEST_GUILESS_MAIN(QuyenHeThongTest)
#include "quyen_he_thong_test.moc"
