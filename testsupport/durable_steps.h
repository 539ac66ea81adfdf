#pragma once
// Crash at every step: the durable steps an operation passes (platform/fs/durable_steps.h), and
// the operation run again in a child test that ends dead right after one of them, so the test can
// check that what is left on disk is the old state or the new one, whole.

#include "platform/fs/durable_steps.h"
#include "testsupport/child_test.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace testsupport {

inline constexpr const char* kStopAfterStep = "KLAVORA_TEST_STOP_AFTER_STEP";
inline constexpr int kStoppedAfterStep = 42;

// The steps `operation` passes, in order.
inline std::vector<std::string> record_durable_steps(const std::function<void()>& operation) {
    std::vector<std::string> steps;
    ::platform::fs::set_step_probe([&](std::string_view step) { steps.emplace_back(step); });
    operation();
    ::platform::fs::set_step_probe({});
    return steps;
}

// In a child test: ends the process with kStoppedAfterStep right after the step whose number
// (from 0) the environment names. False when this process is not such a child.
inline bool stop_after_step_from_environment() {
    auto wanted = child_setting(kStopAfterStep);
    if (wanted.empty()) return false;
    // The probe is copied for every step, so the count lives outside it.
    auto seen = std::make_shared<std::atomic<std::size_t>>(0);
    ::platform::fs::set_step_probe([wanted = std::stoul(wanted), seen](std::string_view) {
        if ((*seen)++ == wanted) ::_exit(kStoppedAfterStep);
    });
    return true;
}

// Runs `child_test` stopped after step `index` (see stopped()), with `env` set.
inline ChildTest run_until_step(const std::string& child_test, std::size_t index,
                                std::map<std::string, std::string> env = {}) {
    env[kStopAfterStep] = std::to_string(index);
    return run_test_in_child(child_test, env);
}
inline bool stopped(const ChildTest& child) { return child.exited_with(kStoppedAfterStep); }

}  // namespace testsupport
