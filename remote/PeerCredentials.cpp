/*
 * Identifies the user behind a connected local socket from the kernel's own records. For a
 * Unix-domain socket it asks the socket itself; for a loopback TCP connection it reads the
 * kernel's socket table, finds the line whose two ends match the connection and takes the uid from
 * that line. A line that does not parse is passed over, so a lookup ends in an exact match or in
 * no answer.
 */
#include "remote/PeerCredentials.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

bool PeerIsSameUser(int fd, std::string& reason)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        reason = std::string("the peer could not be identified: ") + std::strerror(errno);
        return false;
    }
    if (credentials.uid != ::getuid()) {
        reason = "the peer runs as another user";
        return false;
    }
    return true;
}

namespace {

template <class Number>
bool ParseHex(std::string_view text, Number& value)
{
    // The end check refuses trailing characters, and from_chars itself reports an empty text or a
    // value too large for Number, so a port above FFFF fails instead of wrapping.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90": the address as the kernel holds it (network byte order,
// printed as a number of this machine) and the port in host order.
bool ParseTableEndpoint(std::string_view text, TcpEndpoint& endpoint)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::uint32_t stored = 0;
    if (!ParseHex(text.substr(0, colon), stored) || !ParseHex(text.substr(colon + 1), endpoint.Port)) return false;
    endpoint.Address = ntohl(stored);
    return true;
}

bool SameEndpoint(TcpEndpoint a, TcpEndpoint b) { return a.Address == b.Address && a.Port == b.Port; }

} // namespace

std::optional<std::uint32_t> TcpSocketOwner(std::string_view table, TcpEndpoint local, TcpEndpoint remote)
{
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        // slot, local end, remote end, state, queues, timer, retransmits, uid
        std::istringstream fields(line);
        std::string slot, localText, remoteText, state, queues, timer, retransmits, uidText;
        if (!(fields >> slot >> localText >> remoteText >> state >> queues >> timer >> retransmits >> uidText))
            continue;
        TcpEndpoint lineLocal, lineRemote;
        if (!ParseTableEndpoint(localText, lineLocal) || !ParseTableEndpoint(remoteText, lineRemote)) continue;
        // Both ends must match, because many connections can share the server's address and port
        // as one of their ends.
        if (!SameEndpoint(lineLocal, local) || !SameEndpoint(lineRemote, remote)) continue;
        std::uint32_t uid = 0;
        const auto [end, error] = std::from_chars(uidText.data(), uidText.data() + uidText.size(), uid);
        if (error == std::errc() && end == uidText.data() + uidText.size()) return uid;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> LoopbackTcpPeerUser(TcpEndpoint server, TcpEndpoint client)
{
    std::ifstream file("/proc/net/tcp");
    if (!file) return std::nullopt;
    std::ostringstream table;
    table << file.rdbuf();
    // The client's socket: its own end is the client's, its other end ours.
    return TcpSocketOwner(table.str(), client, server);
}
