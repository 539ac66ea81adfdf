#include "src/host/dispatch/update_check.h"

#include <atomic>

namespace klavora::dispatch::update_check {
namespace {

std::atomic<std::uint64_t> requested{0};
std::atomic<std::uint64_t> acknowledged{0};

}  // namespace

std::uint64_t request() { return requested.fetch_add(1, std::memory_order_acq_rel) + 1; }

std::optional<std::uint64_t> take_pending() {
    std::uint64_t r = requested.load(std::memory_order_acquire);
    std::uint64_t a = acknowledged.load(std::memory_order_acquire);
    if (r > a) return r;
    return std::nullopt;
}

void acknowledge(std::uint64_t generation) {
    std::uint64_t current = acknowledged.load(std::memory_order_acquire);
    while (current < generation &&
           !acknowledged.compare_exchange_weak(current, generation, std::memory_order_acq_rel, std::memory_order_acquire)) {
    }
}

}  // namespace klavora::dispatch::update_check
