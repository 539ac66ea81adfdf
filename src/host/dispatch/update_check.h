#pragma once
// The menu's "Check for Updates" requests, carried to the user interface even when it was not
// listening: a requested and an acknowledged generation, process-wide, never lowered.

#include <cstdint>
#include <optional>

namespace klavora::dispatch::update_check {

// The menu side: advances the requested generation and returns it (the event's payload).
std::uint64_t request();
// The requested generation while it is above the acknowledged one.
std::optional<std::uint64_t> take_pending();
// Raises the acknowledged generation to `generation` (never lowers it).
void acknowledge(std::uint64_t generation);

}  // namespace klavora::dispatch::update_check
