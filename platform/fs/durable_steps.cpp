#include "platform/fs/durable_steps.h"

#include <atomic>
#include <mutex>

namespace platform::fs {
namespace {

std::atomic<bool> g_probed{false};
std::mutex g_mutex;
StepProbe g_probe;

}  // namespace

void set_step_probe(StepProbe probe) {
    std::lock_guard lock(g_mutex);
    g_probed = static_cast<bool>(probe);
    g_probe = std::move(probe);
}

void durable_step(std::string_view name) {
    if (!g_probed.load(std::memory_order_relaxed)) return;
    StepProbe probe;
    {
        std::lock_guard lock(g_mutex);
        probe = g_probe;
    }
    if (probe) probe(name);
}

}  // namespace platform::fs
