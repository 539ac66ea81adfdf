#pragma once
// Named durable steps of operations that change several files or folders. Such code calls
// `durable_step` right after each step it made durable (a rename, a flush, a commit); a test sets
// a probe that ends the process there and then checks that what is on disk is the old state or
// the new one, whole. Without a probe a step costs one atomic load.

#include <functional>
#include <string_view>

namespace platform::fs {

using StepProbe = std::function<void(std::string_view step)>;

// Replaces the probe of this process; an empty one removes it. For tests.
void set_step_probe(StepProbe probe);
void durable_step(std::string_view name);

}  // namespace platform::fs
