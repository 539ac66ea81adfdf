#pragma once
// Library media dropped on a lane: pictures on the picture lane (their sound linked on the sound
// lane), sound-only media on the sound lane, over what lies there or pushing later clips along
// (insert), as one undo group "Add Clips". Main thread only.

#include "KlavoraEditor/engine/session/LibraryAsset.h"
#include "KlavoraEditor/engine/session/RipplePlans.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

class EditorSession;

inline constexpr const char* kAddClipsAction = "Add Clips";

// Places the media now; true when a group was refused for lack of room (the session showed why).
bool placeDroppedAssets(EditorSession& session, LaneDropTarget lane,
                        const std::vector<std::shared_ptr<LibraryAsset>>& assets, int64_t frame,
                        const std::map<std::string, std::pair<double, double>>& segments, bool rippleInsert);

}  // namespace klavora::editor
