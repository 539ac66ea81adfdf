#pragma once
// Library folders, and the value snapshot with which library edits that add or remove assets or
// folders record their undo: which assets the library holds, the manifest, the timelines, the
// selection and the preview.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"
#include "KlavoraEditor/engine/session/SessionViewTypes.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

struct LibraryFolder {
    std::string id;
    std::string name;
    std::optional<std::string> parentFolderId;  // none: the library root
    bool operator==(const LibraryFolder&) const = default;
};

enum class LibraryItemKind { asset, folder, timeline };

struct FolderTreeIndex {
    std::map<std::string, LibraryFolder> byId;                    // the later of repeated ids wins
    std::map<std::string, std::vector<std::string>> children;     // parent id -> child ids in order
};

struct LibraryUndoSnapshot {
    struct SelectionState {
        std::set<std::string> clipIds;
        std::set<std::string> assetIds;
        std::set<std::string> folderIds;
    };
    struct PreviewState {
        std::vector<StageTab> tabs;
        std::string activeTabId;
        int64_t sourceFrame = 0;
    };
    std::vector<std::shared_ptr<LibraryAsset>> mediaAssets;  // the shared asset objects, in order
    std::optional<nlohmann::json> mediaManifest;
    std::vector<Timeline> timelines;
    std::string activeTimelineId;
    std::vector<std::string> openTimelineIds;
    SelectionState selection;
    PreviewState preview;
};

} // namespace klavora::editor
