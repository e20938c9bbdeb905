// ryn-pairing-server as a process: TLS with a certificate from a CA made here, the log file, plain
// listeners refused off loopback, SIGTERM, and a SIGKILL as hosts register.
#include "base/serial_queue.h"
#include "base/testing/files.h"
#include "base/testing/program_home.h"
#include "platform/crypto/random.h"
#include "pairing/relay_dialer.h"
#include "platform/process/tied_process.h"
#include "tools/pairing-server/host_registry.h"
#include "tools/pairing-server/testing/pairing_clients.h"
#include "tools/pairing-server/testing/server_program.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace ryn;
using Client = test::PairingClient;
using Host = test::PairingHost;
using State = PairingSocket::State;

namespace {

// Every wait for a child process or a reply uses the same bound the pairing clients use.
constexpr int patienceMs = Client::patienceMs;

// Runs openssl with `arguments` in `folder`; true only when it ends on its own within patienceMs
// with exit code 0, so a timeout, a crash and an error all count as failure.
bool runOpenssl(const QStringList& arguments, const QString& folder)
{
    TiedProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.start(QStringLiteral("openssl"), arguments);
    return openssl.waitForFinished(patienceMs) && openssl.exitStatus() == QProcess::NormalExit
        && openssl.exitCode() == 0;
}

// Arguments for openssl req that make a fresh P-256 key without a passphrase (-nodes), written as
// name.key in the working folder.
QStringList newKey(const QString& name)
{
    return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
            name + QStringLiteral(".key")};
}

// A certificate for `subjectAltName` signed by the test's CA: name.pem and name.key.
bool signedCertificate(const QString& folder, const QString& name, const QString& altName)
{
    // openssl x509 reads the subjectAltName from this file through -extfile below.
    QFile extensions(folder + QLatin1Char('/') + name + QStringLiteral(".ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    extensions.write("subjectAltName=" + altName.toLatin1() + "\n");
    extensions.close();
    // Two steps, the second only if the first succeeded: req writes name.key and a request
    // name.csr for CN=name, then x509 signs it with ca.pem and ca.key from initTestCase, valid for
    // two days.
    return runOpenssl(QStringList{QStringLiteral("req")} + newKey(name)
                          + QStringList{QStringLiteral("-out"), name + QStringLiteral(".csr"), QStringLiteral("-subj"),
                                        QStringLiteral("/CN=") + name},
                      folder)
        && runOpenssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), name + QStringLiteral(".csr"),
                       QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                       QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-extfile"), name + QStringLiteral(".ext"), QStringLiteral("-out"),
                       name + QStringLiteral(".pem")},
                      folder);
}

// One run of the program, with what it printed.
struct Program : test::ServerProgram {
    // The macro names the program that ServerProgram starts with `arguments`.
    explicit Program(const QStringList& arguments) : ServerProgram(QStringLiteral(RYN_PAIRING_SERVER_PROGRAM), arguments) {}
};

// What a pairing socket of this process reported.
struct Reports {
    // The state handler and the receive callback run on the queue's thread while the test reads
    // from its own, so every field is read and written under this lock.
    QMutex lock;
    QList<State> states;
    QString error;
    std::optional<QJsonObject> reply;

    bool replied()
    {
        QMutexLocker hold(&lock);
        return reply.has_value();
    }
    qsizetype stateCount()
    {
        QMutexLocker hold(&lock);
        return states.size();
    }
};

// A pairing socket to `host` that says hello as a host once it is ready and keeps the reply.
PairingSocket::Ptr helloOver(const QString& host, SerialQueue& queue, const std::shared_ptr<Reports>& reports)
{
    const auto socket = RelayDialer::makeConnection(host);
    // The handler holds the socket only weakly: a strong pointer stored in the socket's own
    // handler would keep the socket alive after the test drops it.
    socket->setStateHandler([reports, weak = std::weak_ptr(socket)](State state, const QString& error) {
        {
            QMutexLocker hold(&reports->lock);
            reports->states << state;
            reports->error = error;
        }
        // Every state is recorded first; a socket already gone, or any state but ready, sends no
        // hello.
        const auto alive = weak.lock();
        if (state != State::ready || !alive)
            return;
        // Each hello shows a new public key; the tests read only the first reply.
        const auto key = crypto::Ed25519PrivateKey::generate();
        alive->sendJson(QJsonObject{{QStringLiteral("v"), 1},
                                    {QStringLiteral("role"), QStringLiteral("host")},
                                    {QStringLiteral("pub"), QString::fromLatin1(key.publicKey().toBase64())},
                                    {QStringLiteral("port"), 5910}});
        alive->receive([reports](PairingSocket::Received reply) {
            QMutexLocker hold(&reports->lock);
            reports->reply = reply.object();
        });
    });
    // The socket runs on `queue`, and the returned pointer is what keeps it alive, so each test
    // holds it until its checks are done.
    socket->start(queue);
    return socket;
}

} // namespace

class PairingServerProgramTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    // The queue this process's pairing sockets run on; cleanupTestCase releases its thread's
    // crypto state.
    SerialQueue queue_{QStringLiteral("test.pairing.program")};

    QString path(const QString& name) const { return folder_.filePath(name); }

    QStringList tlsArguments(const QString& certificate, const QString& log) const
    {
        return {QStringLiteral("--listen-tls"), QStringLiteral("127.0.0.2:0"),
                QStringLiteral("--cert"),       path(certificate + QStringLiteral(".pem")),
                QStringLiteral("--key"),        path(certificate + QStringLiteral(".key")),
                QStringLiteral("--probe-port"), QStringLiteral("0"),
                QStringLiteral("--log"),        path(log)};
    }

private slots:
    // The queue's thread ends with the process: what OpenSSL keeps for it goes first.
    void cleanupTestCase() { queue_.sync([] { crypto::releaseThreadState(); }); }

    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        const QString folder = folder_.path();
        // The programs it starts keep their bindings in a home of the test's own.
        const QProcessEnvironment home = testing::withOwnHome(QProcessEnvironment(), path(QStringLiteral("home")));
        // Copied into this process's environment so every program started later inherits the same
        // home.
        for (const QString& name : home.keys())
            qputenv(name.toLocal8Bit().constData(), QFile::encodeName(home.value(name)));
        // A self-signed CA, ca.pem and ca.key, that signs the certificates below.
        QVERIFY(runOpenssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey(QStringLiteral("ca"))
                               + QStringList{QStringLiteral("-out"), QStringLiteral("ca.pem"), QStringLiteral("-days"),
                                             QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Ryn test CA")},
                           folder));
        QVERIFY(signedCertificate(folder, QStringLiteral("server"), QStringLiteral("IP:127.0.0.2")));
        QVERIFY(signedCertificate(folder, QStringLiteral("other"), QStringLiteral("DNS:other.example")));
        QVERIFY(runOpenssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey(QStringLiteral("self"))
                               + QStringList{QStringLiteral("-out"), QStringLiteral("self.pem"), QStringLiteral("-days"),
                                             QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.2"),
                                             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.2")},
                           folder));
        // This process trusts the test's CA, as a machine whose administrator added it would.
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        // TLS clients this process builds after this, pairing sockets included, take the default
        // configuration and so trust ca.pem.
        trusting.addCaCertificates(QSslCertificate::fromPath(path(QStringLiteral("ca.pem"))));
        QSslConfiguration::setDefaultConfiguration(trusting);
    }

    void tlsWithATrustedCertificate()
    {
        Program program(tlsArguments(QStringLiteral("server"), QStringLiteral("tls.log")));
        QVERIFY(program.waitListening());
        const QString host = program.host(QStringLiteral("wss"));
        QVERIFY(host.startsWith(QStringLiteral("127.0.0.2:")));
        // The dialer must read this host text as a wss URL, which is what sends it over TLS.
        QCOMPARE(std::get<QUrl>(RelayDialer::serverURL(host)).scheme(), QStringLiteral("wss"));
        const auto reports = std::make_shared<Reports>();
        const auto socket = helloOver(host, queue_, reports);
        QTRY_VERIFY_WITH_TIMEOUT(reports->replied(), patienceMs);
        QMutexLocker hold(&reports->lock);
        QCOMPARE(reports->reply->value("type").toString(), QStringLiteral("challenge"));
        // Nothing came between preparing and ready: the handshake succeeded against the trusted
        // certificate.
        QCOMPARE(reports->states, (QList{State::preparing, State::ready}));
    }

    void certificateErrorsFailBeforeAnyHello_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("error");
        // Each row pairs a certificate with text the client's error must contain, regardless of
        // case.
        QTest::newRow("self-signed") << "self" << "self-signed";
        QTest::newRow("for another name") << "other" << "host name did not match";
    }

    void certificateErrorsFailBeforeAnyHello()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, error);
        const QString log = certificate + QStringLiteral(".log");
        Program program(tlsArguments(certificate, log));
        QVERIFY(program.waitListening());
        const auto reports = std::make_shared<Reports>();
        const auto socket = helloOver(program.host(QStringLiteral("wss")), queue_, reports);
        // Two states suffice: after failed the socket reports nothing more.
        QTRY_COMPARE_WITH_TIMEOUT(reports->stateCount(), 2, patienceMs);
        QMutexLocker hold(&reports->lock);
        QCOMPARE(reports->states, (QList{State::preparing, State::failed}));
        QVERIFY2(reports->error.contains(error, Qt::CaseInsensitive), qPrintable(reports->error));
        // A hello the server handles is logged with this text, as pairing_server_test checks; its
        // absence shows no hello got through.
        QVERIFY(!testing::fileContents(path(log)).contains("chào từ"));
    }

    void plainListenersOffLoopbackAreRefused()
    {
        // A plain listener on any address but loopback stops the program with exit code 2 and a
        // message on standard error.
        Program program({QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")});
        QVERIFY(program.process().waitForFinished(patienceMs));
        QCOMPARE(program.process().exitCode(), 2);
        QVERIFY(program.process().readAllStandardError().contains("loopback addresses only"));
    }

    void anUnreadableKeyStopsTheStart()
    {
        // ca.pem is given as --key: it holds a certificate, not a key, so the start fails with
        // exit code 1 and the message names the option.
        Program program({QStringLiteral("--listen-tls"), QStringLiteral("127.0.0.2:0"), QStringLiteral("--cert"),
                         path(QStringLiteral("server.pem")), QStringLiteral("--key"), path(QStringLiteral("ca.pem")),
                         QStringLiteral("--probe-port"), QStringLiteral("0"), QStringLiteral("--log"),
                         path(QStringLiteral("key.log"))});
        QVERIFY(program.process().waitForFinished(patienceMs));
        QCOMPARE(program.process().exitCode(), 1);
        QVERIFY(program.process().readAllStandardError().contains("--key"));
    }

    // The log goes to its file, private to the user; SIGTERM sends close frames and ends the
    // program at once.
    void logFileAndTermination()
    {
        const QString log = path(QStringLiteral("plain.log"));
        Program program({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--probe-port"),
                         QStringLiteral("0"), QStringLiteral("--log"), log});
        QVERIFY(program.waitListening());
        Host host(program.host(QStringLiteral("ws")));
        const auto ready = host.registerAs();
        QVERIFY(ready);
        const QString id = ready->value("id").toString();
        // The test polls the file until the ID the host was given appears in it.
        QTRY_VERIFY_WITH_TIMEOUT(testing::fileContents(log).contains(id.toUtf8()), patienceMs);
        // Only the owner may read or write the log.
        QCOMPARE(testing::fileMode(log), mode_t(0600));

        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(program.process().processId()), SIGTERM);
        QVERIFY(program.process().waitForFinished(patienceMs));
        // Counted from the signal: the program must finish within two seconds, exit normally with
        // code 0, and the host must see a close frame rather than a dropped connection.
        QVERIFY2(stopping.elapsed() < 2000, qPrintable(QString::number(stopping.elapsed())));
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
        QVERIFY(host.waitEnded());
        QVERIFY(host.closedByFrame());
    }

    // With no --data, the bindings are kept in the user's state folder, private to the user: after
    // a restart another key that claims a host's ID is refused, and the host keeps it.
    void bindingsAreKeptByDefault()
    {
        const QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                    QStringLiteral("--probe-port"), QStringLiteral("0"), QStringLiteral("--log"),
                                    path(QStringLiteral("kept.log"))};
        // Only the key is carried across the restart; the second program learns the ID from its
        // store.
        const auto key = crypto::Ed25519PrivateKey::generate();
        QString id;
        {
            // Scoped so the first program has ended and saved its bindings before the folder is
            // checked and the second one starts.
            Program program(arguments);
            QVERIFY(program.waitListening());
            Host host(program.host(QStringLiteral("ws")), key);
            const auto ready = host.registerAs();
            QVERIFY(ready);
            id = ready->value("id").toString();
            ::kill(pid_t(program.process().processId()), SIGTERM);
            QVERIFY(program.process().waitForFinished(patienceMs));
        }
        // The state folder under the home set up in initTestCase: the folder is owner-only and the
        // store owner read/write only.
        const QString folder = path(QStringLiteral("home/state/ryn-pairing-server"));
        QCOMPARE(testing::fileMode(folder), mode_t(0700));
        QCOMPARE(testing::fileMode(folder + QStringLiteral("/bindings.db")), mode_t(0600));

        Program restarted(arguments);
        QVERIFY(restarted.waitListening());
        const QString server = restarted.host(QStringLiteral("ws"));
        // A new key that claims the ID answers its challenge correctly, so its refusal can come
        // only from the stored binding.
        Host squatter(server);
        QVERIFY(squatter.waitConnected());
        squatter.hello(QJsonObject{{QStringLiteral("id"), id}});
        const auto challenge = squatter.next(QStringLiteral("challenge"));
        QVERIFY(challenge);
        squatter.send(test::answerTo(challenge->value("nonce").toString(), squatter.key()));
        const auto refusal = squatter.next(QStringLiteral("error"));
        QVERIFY(refusal);
        QCOMPARE(refusal->value("reason").toString(), QStringLiteral("auth"));
        Host again(server, key);
        // The original key still gets the same ID from the restarted program.
        QCOMPARE(again.registerAs(id)->value("id").toString(), id);
    }

    // The server is killed the moment a host hears "ready", while others register: every ID it
    // gave out is in its store after, bound to the key it was given to.
    void aBindingIsOnDiskBeforeItsReady()
    {
        // An explicit data file, so the killed process's store can be opened directly afterwards.
        const QString data = path(QStringLiteral("killed.db"));
        Program program({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--probe-port"),
                         QStringLiteral("0"), QStringLiteral("--log"), path(QStringLiteral("killed.log")),
                         QStringLiteral("--data"), data});
        QVERIFY(program.waitListening());
        const pid_t pid = pid_t(program.process().processId());
        QHash<QString, QByteArray> readied; // the IDs it gave, with their keys
        std::vector<std::unique_ptr<Host>> hosts;
        // Twenty hosts connect and register without waiting for each other, so some are part way
        // through registering when the kill lands.
        for (int i = 0; i < 20; ++i) {
            hosts.push_back(std::make_unique<Host>(program.host(QStringLiteral("ws"))));
            Host* host = hosts.back().get();
            // The handlers run in this thread's event loop, driven by the QTRY below: hello on
            // connect, an answer to every challenge, a kill on every ready.
            QObject::connect(&host->socket(), &QWebSocket::connected, &host->socket(), [host] { host->hello(); });
            QObject::connect(&host->socket(), &QWebSocket::textMessageReceived, &host->socket(),
                             [host, pid, &readied](const QString& text) {
                                 const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                                 if (message.value("type") == QStringLiteral("challenge")) {
                                     host->send(test::answerTo(message.value("nonce").toString(), host->key()));
                                 } else if (message.value("type") == QStringLiteral("ready")) {
                                     ::kill(pid, SIGKILL);
                                     // A ready heard before the process died is recorded with the
                                     // key that earned it; the first ready already sent SIGKILL.
                                     readied.insert(message.value("id").toString(), host->key().publicKey());
                                 }
                             });
        }
        QTRY_VERIFY_WITH_TIMEOUT(program.process().state() == QProcess::NotRunning, patienceMs);
        // At least one host must have heard ready, or the checks below prove nothing.
        QVERIFY(!readied.isEmpty());
        // The store is opened in the test process after the server is dead, and must load with
        // nothing reported.
        pairing_server::HostRegistry stored(data, std::chrono::days(180), std::chrono::days(1));
        QCOMPARE(stored.load(), std::nullopt);
        // Each ID a host heard in ready must be in the store and bound to that host's public key:
        // the binding reached the disk before ready went out.
        for (auto it = readied.cbegin(); it != readied.cend(); ++it) {
            QVERIFY2(stored.isKnown(it.key()), qPrintable(it.key()));
            QCOMPARE(stored.find(it.key())->publicKey, it.value());
        }
    }
};

QTEST_GUILESS_MAIN(PairingServerProgramTest)
#include "pairing_server_program_test.moc"
