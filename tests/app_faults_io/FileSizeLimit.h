// A full disk for the duration of a scope, as the kernel reports one to a process
// whose file-size limit is reached: every write beyond `bytes` into any file fails
// with EFBIG (SIGXFSZ is ignored, so the write returns an error instead of ending
// the process). Works for root too, unlike permissions, and is inherited by
// programs started inside the scope.
#pragma once

#include <csignal>
#include <cstdint>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    struct sigaction previousAction_ {};
};
