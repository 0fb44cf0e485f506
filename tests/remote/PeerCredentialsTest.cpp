// Who holds the other end of a loopback TCP connection, from the kernel's
// socket table: the fixture's lines are in the kernel's own layout.
#include "remote/PeerCredentials.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr std::uint32_t Loopback = 0x7F000001; // 127.0.0.1
constexpr std::uint32_t Other = 0x0A00022A;    // 10.0.2.42

TEST(PeerCredentials, TheSocketWithBothEndsAsGivenNamesItsOwner)
{
    // Addresses as the kernel prints them on this machine: network byte order read as a number.
    auto printed = [](std::uint32_t address) {
        char text[9];
        std::snprintf(text, sizeof text, "%08X", htonl(address));
        return std::string(text);
    };
    const std::string lo = printed(Loopback), other = printed(Other);
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1001 1\n"
        "   1: " + lo + ":1F90 " + lo + ":C350 01 00000000:00000000 00:00000000 00000000     0        0 1002 1\n"
        "   2: " + lo + ":C350 " + lo + ":1F90 01 00000000:00000000 00:00000000 00000000  1000        0 1003 1\n"
        "   3: " + other + ":C351 " + lo + ":1F90 01 00000000:00000000 00:00000000 00000000  4242        0 1004 1\n"
        "   4: garbage\n"
        "   5: " + lo + ":C352 " + lo + ":1F90 01 00000000:00000000 00:00000000 00000000   abc        0 1005 1\n";
    const TcpEndpoint server{Loopback, 0x1F90};
    struct Case {
        TcpEndpoint Local, Remote;
        std::optional<std::uint32_t> Owner;
    };
    const Case cases[] = {
        {{Loopback, 0xC350}, server, 1000u}, // the client's own socket
        {server, {Loopback, 0xC350}, 0u},    // the server's end of the same connection
        {{Other, 0xC351}, server, 4242u},
        {{Loopback, 0xC351}, server, std::nullopt}, // another address with the same port
        {{Loopback, 0xC350}, {Loopback, 0x1F91}, std::nullopt},
        {{Loopback, 0xC352}, server, std::nullopt}, // an owner that is not a number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Local.Port);
        EXPECT_EQ(TcpSocketOwner(table, c.Local, c.Remote), c.Owner);
    }
    EXPECT_EQ(TcpSocketOwner("", {Loopback, 1}, server), std::nullopt);
}

// A real loopback connection of this process: the kernel names this user.
TEST(PeerCredentials, ALoopbackClientOfThisProcessIsThisUser)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(Loopback);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    sockaddr_in clientAddress{};
    size = sizeof clientAddress;
    ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &size), 0);

    const TcpEndpoint server{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
    const TcpEndpoint peer{ntohl(clientAddress.sin_addr.s_addr), ntohs(clientAddress.sin_port)};
    EXPECT_EQ(LoopbackTcpPeerUser(server, peer), ::getuid());
    EXPECT_EQ(LoopbackTcpPeerUser(server, {peer.Address, static_cast<std::uint16_t>(peer.Port ^ 1)}), std::nullopt);
    ::close(client);
    ::close(listener);
}

} // namespace
