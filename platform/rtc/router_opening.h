#pragma once

#include <QString>

#include <optional>

namespace ryn::rtc {

// What a candidate line ("candidate:<foundation> <component> <transport> <priority> <address>
// <port> typ <type> ...") says of where it lies.
struct CandidateAddress {
    QString transport; // lower case: "udp", "tcp"
    QString address;
    quint16 port = 0;
    QString type; // "host", "srflx", "prflx", "relay"
    // The local socket's port an address was found for ("rport"); 0 when the line names none.
    quint16 basePort = 0;

    // A UDP address a router in front of its side handed out: the far end's router forgets a
    // datagram from it that came before that side's own first one only after a while, and gives
    // that side's datagrams another port meanwhile.
    bool behindRouter() const { return transport == u"udp" && (type == u"srflx" || type == u"prflx"); }
};

std::optional<CandidateAddress> readCandidate(const QString& line);

// Opens this machine's router toward `to` for the ICE agent's own UDP socket on `localPort`, as the
// punch's opening round does: one empty datagram that goes only `hops` routers far, through this
// side's router, which maps the socket toward `to`, and not as far as the far side's, where it
// would leave a record that changes the far side's port. The agent keeps its socket to itself, so
// it is found among this process's open sockets by its port. Nothing when there is none.
void openRouterToward(quint16 localPort, const CandidateAddress& to, int hops = 2);

} // namespace ryn::rtc
