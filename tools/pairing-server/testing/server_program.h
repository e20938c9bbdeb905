#pragma once

// ryn-pairing-server as a process of a test, with what it printed.

#include "platform/process/tied_process.h"
#include "tools/pairing-server/testing/pairing_clients.h"

#include <QRegularExpression>
#include <QTest>

#include <optional>

#include <sys/resource.h>

namespace ryn::test {

class ServerProgram {
public:
    // Starts `program` with `arguments`; with `openFiles`, as a process that may open no more
    // files than that, whatever it asks for.
    ServerProgram(const QString& program, const QStringList& arguments, std::optional<rlim_t> openFiles = std::nullopt)
    {
        if (openFiles) {
            process_.setChildProcessModifier([limit = *openFiles] {
                const rlimit files{limit, limit};
                ::setrlimit(RLIMIT_NOFILE, &files);
            });
        }
        process_.start(program, arguments);
    }
    ~ServerProgram()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(PairingClient::patienceMs);
        }
    }

    ServerProgram(const ServerProgram&) = delete;
    ServerProgram& operator=(const ServerProgram&) = delete;

    // Waits until it printed its probe port, which comes after every listener.
    bool waitListening()
    {
        return QTest::qWaitFor(
                   [this] {
                       output_ += process_.readAllStandardOutput();
                       return output_.contains("probe udp") || process_.state() == QProcess::NotRunning;
                   },
                   PairingClient::patienceMs)
            && output_.contains("probe udp");
    }
    // The host text of its first listener of `scheme` ("ws" or "wss").
    QString host(const QString& scheme) const
    {
        static const QRegularExpression listening(QStringLiteral("listening (wss?)://(\\S+)/ws"));
        for (auto it = listening.globalMatch(QString::fromUtf8(output_)); it.hasNext();) {
            const auto match = it.next();
            if (match.captured(1) == scheme)
                return match.captured(2);
        }
        return QString();
    }
    QProcess& process() { return process_; }

private:
    TiedProcess process_;
    QByteArray output_;
};

} // namespace ryn::test
