/*
 * Asks the kernel for the peer's credentials through SO_PEERCRED and compares its user id with
 * this process's real one; a failed query counts as a refusal.
 */
#include "remote/PeerCredentials.h"

#include <cerrno>
#include <cstring>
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
