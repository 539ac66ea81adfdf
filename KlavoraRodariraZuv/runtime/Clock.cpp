#include "KlavoraRodariraZuv/runtime/Clock.h"

#include <chrono>
#include <ctime>

namespace rodarira::runtime {

std::int64_t SystemClock::monotonicNs() {
    timespec ts{};
    // CLOCK_BOOTTIME keeps counting through suspend, as the continuous clock does.
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double SystemClock::uptimeSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::int64_t SystemClock::wallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace rodarira::runtime
