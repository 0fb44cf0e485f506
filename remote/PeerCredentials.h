// Who is at the other end of a local socket: the kernel's word, which a
// client cannot forge, checked before the token is even read.
#pragma once

#include <string>

// True when the process at the other end of the connected Unix-domain socket
// `fd` runs as this process's user; false (with the reason) otherwise.
bool PeerIsSameUser(int fd, std::string& reason);
