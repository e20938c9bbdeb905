#pragma once

#include "platform/net/testing/network_namespaces.h"
#include "tools/browser-viewer/testing/browser_page.h"
#include "tools/pairing-server/pairing_server.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace ryn::test {

// Where a whole browser session runs: two network namespaces of the program's own joined by a veth
// pair. The program itself lives in side A with the host's side of everything: the pairing
// server, in this process, plain on 127.0.0.1 for the host and TLS on A's veth address with a
// certificate of the rig's own authority. Browsers run in side B and dial the TLS listener, as a
// browser elsewhere on the network would; one in side A shares the host's machine.
class BrowserRig {
public:
    // From main, before any thread starts (threads take the namespace of the thread that starts
    // them): makes the namespaces and moves the process into side A. Why it could not, or nothing.
    static std::optional<QString> enterSideA();
    static NamespacePair& namespaces();

    BrowserRig() = default;

    // The certificates and the pairing server; why they could not start, or nothing.
    std::optional<QString> start();

    pairing_server::PairingServer& pairing() { return *pairing_; }
    // What the host registers with: the plain listener on A's loopback.
    QString hostPairing() const { return pairing_->host(); }
    // The authority the server's certificate comes from.
    QString authorityFile() const { return folder_.filePath(QStringLiteral("ca.pem")); }

    // A page in a browser of side B, dialling the TLS listener and trusting its certificate.
    BrowserPage::Setup acrossTheVeth(const QString& locale = QStringLiteral("en-US")) const;
    // A page in a browser of side A, on the host's own machine, dialling the plain listener.
    BrowserPage::Setup onTheHostsMachine() const;

private:
    QTemporaryDir folder_;
    std::unique_ptr<pairing_server::PairingServer> pairing_;
};

} // namespace ryn::test
