/*
 * Draws the secret from the system's random source, stores it by writing a temporary file and
 * renaming it into place, and compares what a client presents with it.
 */
#include "remote/ApiToken.h"

#include <QRandomGenerator>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string NewApiToken()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::string token;
    for (quint32 word : words) {
        char hex[9];
        // Eight digits with leading zeros keep the length fixed: a word of 0x2a adds "0000002a".
        std::snprintf(hex, sizeof hex, "%08x", word);
        token += hex;
    }
    return token;
}

namespace {

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the next round goes on from `done`.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool WriteOwnerOnlyFile(const std::string& path, const std::string& text, std::string& error)
{
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    // O_EXCL makes open fail if the name exists again after the unlink, so the 0600 mode applies
    // to a new file.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = path + " could not be written: " + std::strerror(errno);
        return false;
    }
    // The process's umask can only take permissions away; this makes sure.
    bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    // close may change errno, so the first failure's reason is kept.
    const int writeErrno = errno;
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    error = path + " could not be written: " + std::strerror(written ? errno : writeErrno);
    ::unlink(temporary.c_str());
    return false;
}

bool TokensMatch(std::string_view presented, std::string_view token)
{
    unsigned difference = presented.size() == token.size() ? 0u : 1u;
    // The loop runs to the end even after a mismatch; the modulo keeps a longer presented text
    // within the token.
    for (std::size_t i = 0; i < presented.size(); ++i)
        difference |= static_cast<unsigned char>(presented[i]) ^
                      static_cast<unsigned char>(token.empty() ? 0 : token[i % token.size()]);
    return difference == 0 && !token.empty();
}
