#pragma once
// What the second edit interface shows of the open project: the snapshot an agent plans from (a
// page of the active timeline's clips in a frame window, its tracks, format, playhead, selection
// and optionally the library) and the change record of an edit between two timelines, with the
// clip rows that report it. Every identifier is written in its short form. Main thread.

#include "KlavoraEditor/core/model/Timeline.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;
class LibraryAsset;

using ShortIdentifierMap = std::map<std::string, std::string>;  // full -> short

inline constexpr std::int64_t kSnapshotFrameLimit = 100000000;

// The session's known identifiers plus `extra`, each with its short form.
ShortIdentifierMap snapshotIdentifierMap(const EditorSession& session, const std::set<std::string>& extra = {});
std::string shortIdOrFull(const std::string& id, const ShortIdentifierMap& map);

// {"epoch","timelineId","revision"} written with the given map.
nlohmann::json snapshotContextObject(const EditorSession& session, const ShortIdentifierMap& map);

nlohmann::json snapshotTrackRow(std::int64_t order, const Track& track, const ShortIdentifierMap& map);
nlohmann::json snapshotClipRow(const Clip& clip, const std::string& trackId, std::int64_t fps, const ShortIdentifierMap& map);
nlohmann::json snapshotAssetRow(const LibraryAsset& asset, const ShortIdentifierMap& map, const EditorSession& session);
// The selection with its clipIds, captionGroupIds and mediaIds shortened; other keys untouched.
nlohmann::json shortenSelectionIds(nlohmann::json selection, const ShortIdentifierMap& map);

struct SnapshotWindow {
    std::int64_t offset = 0;
    std::int64_t limit = 100;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = kSnapshotFrameLimit;
    bool includeLibrary = false;
};
// The snapshot object; the window is checked beforehand.
nlohmann::json snapshotObject(const EditorSession& session, const AgentCommandRouter& router, const SnapshotWindow& window);

// What an edit changed in a timeline: clip ids created, updated and removed, track ids added,
// removed and updated (settings or position), and whether fps or size changed. Lists sorted.
struct EditChanges {
    std::vector<std::string> created, updated, removed;
    std::vector<std::string> tracksAdded, tracksRemoved, tracksUpdated;
    bool formatChanged = false;

    static EditChanges between(const Timeline& before, const Timeline& after);
    // Each non-empty list's size under its name.
    nlohmann::json counts() const;
};

inline constexpr std::size_t kChangedClipRowLimit = 50;
// Rows of the created and updated clips in timeline order, at most 50 of them with created clips
// chosen first; the flag says some were left out.
std::pair<nlohmann::json, bool> changedClipRows(const Timeline& after, const std::vector<std::string>& created,
                                                const std::vector<std::string>& updated, const ShortIdentifierMap& map);
// The object without its empty lists.
nlohmann::json nonEmptyLists(nlohmann::json lists);

}  // namespace klavora::editor
