#pragma once
// Time as the command host reads it: a continuous monotonic clock for sleeps and durations, the
// system uptime that input claims are stamped with, and wall time for frame and pointer stamps.
// Tests use a virtual clock that the loop advances when nothing else is ready.

#include <cstdint>

namespace rodarira::runtime {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t monotonicNs() = 0;     // continuous; never goes back
    virtual double uptimeSeconds() = 0;         // seconds since boot, as input events carry it
    virtual std::int64_t wallMs() = 0;          // milliseconds since 1970-01-01 UTC
    // A virtual clock jumps to the next timer instead of waiting for it.
    virtual bool isVirtual() const { return false; }
    virtual void advanceTo(std::int64_t) {}
};

class SystemClock final : public Clock {
public:
    std::int64_t monotonicNs() override;
    double uptimeSeconds() override;
    std::int64_t wallMs() override;
};

// Deterministic time for tests: starts at the given instants and moves only when told or when the
// loop jumps to its next timer.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::int64_t startWallMs = 1'700'000'000'000, double startUptime = 1000.0)
        : wallStart_(startWallMs), uptimeStart_(startUptime) {}
    std::int64_t monotonicNs() override { return now_; }
    double uptimeSeconds() override { return uptimeStart_ + static_cast<double>(now_) / 1e9; }
    std::int64_t wallMs() override { return wallStart_ + now_ / 1'000'000; }
    bool isVirtual() const override { return true; }
    void advanceTo(std::int64_t ns) override {
        if (ns > now_) now_ = ns;
    }
    void advanceBy(std::int64_t ns) { now_ += ns; }

private:
    std::int64_t now_ = 0;
    std::int64_t wallStart_;
    double uptimeStart_;
};

}  // namespace rodarira::runtime
