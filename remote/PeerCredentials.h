// Who is at the other end of a local socket: the kernel's word, which a
// client cannot forge, checked before the token is even read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// True when the process at the other end of the connected Unix-domain socket
// `fd` runs as this process's user; false (with the reason) otherwise.
bool PeerIsSameUser(int fd, std::string& reason);

// One end of an IPv4 TCP connection, in host byte order.
struct TcpEndpoint {
    std::uint32_t Address = 0;
    std::uint16_t Port = 0;
};

// The user owning the socket whose own end is `local` and whose other end is
// `remote`, from the text of the kernel's TCP socket table (/proc/net/tcp);
// none when no such socket is listed.
std::optional<std::uint32_t> TcpSocketOwner(std::string_view table, TcpEndpoint local, TcpEndpoint remote);

// The user of the process at the other end of a loopback TCP connection this
// process accepted (its own end `server`, the client's `client`): both ends
// are sockets of this machine, so the kernel lists the client's too. None when
// it cannot be told (the client's socket is already gone, or no table).
std::optional<std::uint32_t> LoopbackTcpPeerUser(TcpEndpoint server, TcpEndpoint client);
