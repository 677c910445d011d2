#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace Vesk
{
/** The median of the work's times over the runs, in seconds, once a first run has warmed the page cache when
    asked to; -1 when the work fails. */
inline double medianSeconds (int runs, const std::function<bool()>& work, bool warmFirst = true)
{
    using Clock = std::chrono::steady_clock;

    if (warmFirst && ! work())
        return -1.0;

    std::vector<double> times;

    for (int run = 0; run < runs; ++run)
    {
        const auto start = Clock::now();

        if (! work())
            return -1.0;

        times.push_back (std::chrono::duration<double> (Clock::now() - start).count());
    }

    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace Vesk
