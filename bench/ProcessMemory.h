#pragma once

#include <sys/resource.h>

#include <fstream>
#include <string>

// What the benchmarks read of their own memory, from Linux's /proc.
namespace ProcessMemory
{
/** A field of /proc/self/status in kB, or -1. */
inline long readStatusKb (const std::string& field)
{
    std::ifstream status ("/proc/self/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind (field + ":", 0) == 0)
            return std::stol (line.substr (field.size() + 1));

    return -1;
}

inline long maxResidentKb()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/** Lowers the kernel's high-water mark to the current resident size, so VmHWM shows what follows alone. */
inline bool resetPeakResident()
{
    std::ofstream clearRefs ("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return clearRefs.good();
}

inline double mb (long kb)
{
    return (double) kb / 1024.0;
}
} // namespace ProcessMemory
