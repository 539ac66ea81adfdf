#pragma once
// Pointing clips at another library item while they keep their place, length and effects. The
// rewrite registers no undo step: callers run it with registration off and register their own.

#include "KlavoraEditor/core/model/EditingSession.h"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace klavora::editor::ClipProperty {

// The clip and its linked partners that show the same media.
std::set<std::string> linkedMediaGroup(const std::string& clipId, const Timeline& timeline);
// Each found clip's trim start relative to the smallest among them.
std::map<std::string, int64_t> relativeTrimStarts(const EditingSession& session, const std::set<std::string>& clipIds);
// `newMediaFrames`: the new media's length in frames, none when unknown.
void replaceMedia(EditingSession& session, const std::set<std::string>& clipIds, bool resetTrim,
                  const std::map<std::string, int64_t>& relativeTrims, std::optional<int64_t> newMediaFrames,
                  const std::string& newMediaRef);

} // namespace klavora::editor::ClipProperty
