// A test's limit on the memory the process may take beyond what it holds now.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

// Leaves the process `bytes` of address space beyond what it uses now, until
// the end of the scope.
class AddressSpaceAllowance {
public:
    explicit AddressSpaceAllowance(std::int64_t bytes)
    {
        std::ifstream statm("/proc/self/statm");
        long long pages = 0;
        active_ = getrlimit(RLIMIT_AS, &previous_) == 0 && static_cast<bool>(statm >> pages);
        if (!active_) return;
        rlimit lowered = previous_;
        lowered.rlim_cur = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + bytes);
        active_ = setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    ~AddressSpaceAllowance()
    {
        if (active_) setrlimit(RLIMIT_AS, &previous_);
    }
    AddressSpaceAllowance(const AddressSpaceAllowance&) = delete;
    AddressSpaceAllowance& operator=(const AddressSpaceAllowance&) = delete;
    bool Active() const { return active_; }

private:
    rlimit previous_{};
    bool active_ = false;
};

