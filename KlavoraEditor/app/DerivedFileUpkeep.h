#pragma once
// The derived-file cache kept within its budget while the editor runs: one owned thread runs the
// upkeep loop over the still renders, filmstrips, voice activity and pan renders, keeping what the
// open projects use and giving way while an export runs or the editor is terminating. Only an editor
// serving the per-user runtime folder starts it: another one may share the cache with an editor
// whose projects it cannot see.

#include <functional>

namespace klavora::editor::DerivedFileUpkeep {

// Main thread, once at launch. `isTerminating` is asked on the main thread.
void startAtLaunch(std::function<bool()> isTerminating);
// Ends the loop (a sweep under way finishes first) and waits for its thread.
void stop();

}  // namespace klavora::editor::DerivedFileUpkeep
