#pragma once

#include "platform/process/tied_process.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace ryn::test {

// A certificate authority of the test's own (ca.pem, ca.key) and a server certificate it signed
// for one IP address (server.pem, server.key), made by openssl in `folder`. False when openssl
// could not make them.
inline bool makeTestCertificates(const QString& folder, const QString& serverAddress)
{
    const auto run = [&](const QStringList& arguments) {
        TiedProcess openssl;
        openssl.setWorkingDirectory(folder);
        openssl.start(QStringLiteral("openssl"), arguments);
        return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    };
    QFile extensions(folder + QStringLiteral("/server.ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    extensions.write("subjectAltName=IP:" + serverAddress.toLatin1() + "\n");
    extensions.close();
    return run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                "-subj", "/CN=Ryn test CA"})
           && run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                   "/CN=" + serverAddress})
           && run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                   "server.pem", "-days", "2", "-extfile", "server.ext"});
}

} // namespace ryn::test
