#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

// The processor time a process has used so far, user and system, in seconds; nothing once it is gone.
inline std::optional<double> cpuSeconds(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // The fields after the command name, which may hold spaces, start after its ')'.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            user = std::stoull(field);
        if (index == 15)
            system = std::stoull(field);
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}
