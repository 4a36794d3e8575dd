/*
 * Reads CLOCK_BOOTTIME and joins its whole seconds and nanoseconds into one double.
 */
#include "core/clock/continuous_clock.h"

#include <time.h>

namespace norvail {

double BootContinuousClock::now() const
{
    timespec time {};
    ::clock_gettime(CLOCK_BOOTTIME, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

} // namespace norvail
