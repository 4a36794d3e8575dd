#pragma once

#include <fstream>
#include <string>

namespace norvail::bench {

// This process's resident memory in MB, from /proc/self/status.
inline double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kilobytes = 0;
            status >> kilobytes;
            return kilobytes / 1024.0;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

} // namespace norvail::bench
