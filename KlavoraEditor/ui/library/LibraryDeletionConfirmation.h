#pragma once
// Every deletion started in the media library: what it would really remove, a refusal when no
// timeline would be left, a confirmation when clips would go or timelines are involved, then one
// undo group. Main thread only.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace klavora::editor::libraryui {

inline constexpr const char* kNoTimelineLeftNotice =
    "A project needs at least one timeline. Deselect a timeline before deleting these items.";

struct LibraryDeletionPlan {
    std::set<std::string> assetIds;
    std::set<std::string> folderIds;
    std::set<std::string> timelineIds;
    int64_t clipsUsingMedia = 0;
    int64_t nestedClips = 0;
    bool removesEveryTimeline = false;
};

// None when no requested id names an existing item.
std::optional<LibraryDeletionPlan> libraryDeletionPlan(const EditorSession& session, const std::set<std::string>& assetIds,
                                                       const std::set<std::string>& folderIds,
                                                       const std::set<std::string>& timelineIds);
// The undo action name: "Delete Media", "Delete Folder", "Remove Timeline(s)", "Delete Library Items".
std::string deletionTitle(const LibraryDeletionPlan& plan);
std::string deletionDetail(const std::set<std::string>& timelineIds, int64_t clipsUsingMedia, int64_t nestedClips);

// What the confirmation alert says; the answer is true for the destructive button.
struct DeletionAlert {
    std::string message;      // "Delete 3 library items?", "Remove timeline?"
    std::string detail;
    std::string confirmTitle; // "Delete" or "Remove"
};
using DeletionAsker = std::function<bool(const DeletionAlert&)>;

void confirmLibraryDeletion(EditorSession& session, const std::set<std::string>& assetIds,
                            const std::set<std::string>& folderIds, const std::set<std::string>& timelineIds,
                            const DeletionAsker& ask);
void confirmLibrarySelectionDeletion(EditorSession& session, const DeletionAsker& ask);

}  // namespace klavora::editor::libraryui
