#pragma once
// Every rule for changing a project's set of timelines, as value transformations of a
// ProjectSequenceBook: the session copies its book, runs one operation, and adopts the parts that
// changed. Nothing here throws; "nothing to do" is an absent result or a decision case, and a
// refused operation leaves the book exactly as it was.

#include "KlavoraEditor/persistence/document/ProjectSequenceBook.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace klavora::editor {

class TimelineBook {
public:
    static SequenceSurfaceState defaultViewState() { return SequenceSurfaceState{0, 3.0, 0}; }

    struct TimelineInsertion {
        Timeline timeline;
        std::size_t index = 0;
        bool operator==(const TimelineInsertion&) const = default;
    };
    struct FolderRepair {
        std::string timelineId;
        std::string missingFolderId;
        bool operator==(const FolderRepair&) const = default;
    };
    struct RemovedTimeline {
        Timeline timeline;
        SequenceSurfaceState viewState;
        std::size_t timelineIndex = 0;
        std::optional<std::size_t> openIndex;
        bool operator==(const RemovedTimeline&) const = default;
        // Puts the timeline back; false when a timeline with its id exists again.
        bool restore(ProjectSequenceBook& book) const;
    };
    struct DeletionPlan {
        std::string timelineId;
        std::size_t timelineIndex = 0;
        std::optional<std::size_t> openIndex;
        bool wasActive = false;
        std::optional<std::string> fallbackTimelineId;
        bool invalidatesActiveComposition = false;
        bool operator==(const DeletionPlan&) const = default;
    };
    struct Missing {
        bool operator==(const Missing&) const = default;
    };
    struct RefusedLastTimeline {
        bool operator==(const RefusedLastTimeline&) const = default;
    };
    using DeletionDecision = std::variant<DeletionPlan, Missing, RefusedLastTimeline>;

    struct ActivationPlan {
        std::string previousId;
        std::string targetId;
        bool opensTab = false;
        bool operator==(const ActivationPlan&) const = default;
    };
    struct Rename {
        std::string timelineId;
        std::string oldName;
        std::string newName;
        bool operator==(const Rename&) const = default;
    };
    struct TabClosePlan {
        std::string closedId;
        std::optional<std::string> activateFirst;
        bool operator==(const TabClosePlan&) const = default;
    };
    struct CloseOthersPlan {
        std::string keptId;
        std::optional<std::string> activate;
        std::vector<std::string> closedIds;
        bool operator==(const CloseOthersPlan&) const = default;
    };

    // Lookups over a list of timelines.
    static const Timeline* timelineNamed(const std::string& id, const std::vector<Timeline>& timelines);
    static std::function<const Timeline*(const std::string&)> timelineResolver(const std::vector<Timeline>& timelines);
    static std::string uniqueNumberedName(const std::string& prefix, std::int64_t start, const std::vector<Timeline>& timelines);
    static std::string uniqueNestName(std::int64_t start, const std::vector<Timeline>& timelines);
    static std::string uniqueCopyName(const std::string& name, const std::vector<Timeline>& timelines);
    // The root is the timeline or shows it through nested sequences.
    static bool compositionIncludes(const std::string& timelineId, const std::string& rootId,
                                    const std::vector<Timeline>& timelines);

    // Operations on a book.
    static std::optional<ActivationPlan> planActivation(const ProjectSequenceBook& book, const std::string& id);
    static TimelineInsertion insertTimeline(ProjectSequenceBook& book, const std::optional<std::string>& name,
                                            const std::string& newId);
    static std::optional<TimelineInsertion> duplicateTimeline(ProjectSequenceBook& book, const std::string& sourceId,
                                                              const std::string& newId, std::int64_t playheadFrame,
                                                              double zoomScale, double scrollOffsetX);
    static std::optional<Rename> renameTimeline(ProjectSequenceBook& book, const std::string& id, const std::string& proposed);
    static std::optional<TabClosePlan> planTabClose(const ProjectSequenceBook& book, const std::string& id);
    static std::optional<CloseOthersPlan> planCloseOtherTabs(const ProjectSequenceBook& book, const std::string& keptId);
    static DeletionDecision deletionDecision(const ProjectSequenceBook& book, const std::string& id);
    static std::optional<RemovedTimeline> removeTimeline(ProjectSequenceBook& book, const std::string& id);
    // Removed clip ids and removed (emptied) track ids.
    static std::pair<std::set<std::string>, std::set<std::string>> removeClipsUsingMedia(
        ProjectSequenceBook& book, const std::set<std::string>& mediaRefs);
    static std::vector<FolderRepair> repairFolders(ProjectSequenceBook& book, const std::set<std::string>& folderIds);

    // Fresh ids for every marker, track and clip; shared link and caption groups stay shared.
    static void regenerateIds(Timeline& timeline);
    // Re-derives crossfades after clips were removed (before, after) -> updated or none. The audio
    // layer installs it; without it timelines are left as they are.
    static std::function<std::optional<Timeline>(const Timeline&, const Timeline&)>& crossfadeReconciler();
};

}  // namespace klavora::editor
