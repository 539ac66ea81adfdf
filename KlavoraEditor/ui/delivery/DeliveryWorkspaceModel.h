#pragma once
// The state of one export panel and everything it derives from it: the chosen timeline, output and
// range, the file name and folder, the collision probe, the rules that block an export, the facts
// line and the queue action. Each presentation of the panel makes a new model; queued jobs belong to
// the delivery queue and outlive it. Main thread only: background work (the collision probe, the
// package summary) hands its result back through `post` and is dropped once the model is gone.

#include "KlavoraEditor/core/model/FrameRange.h"
#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/delivery/CaptionFileDelivery.h"
#include "KlavoraEditor/engine/delivery/DeliveryDrafts.h"
#include "KlavoraEditor/engine/delivery/DeliveryOutputChoices.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/delivery/ExportPreparation.h"
#include "KlavoraEditor/engine/export/ExportBackend.h"
#include "KlavoraEditor/ui/delivery/ExportOutputNaming.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace klavora::editor {

class EditorSession;
class UserDefaults;

enum class RangeChoice { entire, selected, custom };
std::string rawValue(RangeChoice choice);  // "Entire Timeline", "Selected Range", "Custom Range"

// What the portable project package would hold: external files found, files missing, bytes found.
struct PackageSummary {
    int64_t collect = 0;
    int64_t missing = 0;
    int64_t bytes = 0;
    bool operator==(const PackageSummary&) const = default;
};
// Reads the file system; any thread.
PackageSummary packageSummary(const std::optional<nlohmann::json>& manifest, const std::optional<std::filesystem::path>& projectURL);

struct DeliveryWorkspaceEnvironment {
    using Post = std::function<void(std::function<void()>)>;
    std::shared_ptr<DeliveryQueue> queue;
    Post post;  // runs work on the main thread
    ExportBackend backend;
    std::shared_ptr<UserDefaults> defaults;
    std::filesystem::path home;
    std::optional<std::filesystem::path> movies;
    std::optional<std::filesystem::path> desktop;
    // One media test per open project (copies safe on any thread); none: the destination guard's list.
    std::function<std::vector<std::function<bool(const std::filesystem::path&)>>()> openProjectMedia;
};

class DeliveryWorkspaceModel {
public:
    DeliveryWorkspaceModel(EditorSession& session, DeliveryWorkspaceEnvironment environment, bool renderPreview = true,
                           std::optional<FrameRange> initialRange = std::nullopt);
    ~DeliveryWorkspaceModel();
    DeliveryWorkspaceModel(const DeliveryWorkspaceModel&) = delete;
    DeliveryWorkspaceModel& operator=(const DeliveryWorkspaceModel&) = delete;

    // Told after every change the model makes itself (background results, preparation, submissions).
    std::function<void()> onChange;

    EditorSession& session() { return session_; }
    DeliveryQueue& queue() { return *environment_.queue; }
    const DeliveryQueue& queue() const { return *environment_.queue; }
    const bool renderPreview;
    const std::optional<FrameRange> initialRange;

    // ---- State
    DeliveryOutputChoices output;
    std::optional<std::string> submissionError;
    ExportPreparation preparation;
    PackageSummary klavoraSummary;
    std::optional<std::string> selectedTimelineId;
    RangeChoice rangeChoice = RangeChoice::entire;
    std::optional<FrameRange> markedRange;
    std::optional<std::string> markedRangeTimelineId;
    DeliveryNameDraft nameDraft;
    DeliveryRangeDraft rangeDraft;
    std::optional<std::filesystem::path> exportDirectory;
    bool didInitDefaults = false;
    std::optional<std::string> collisionResolvedFilename;
    std::set<std::string> expandedChecks;
    bool checkOutput() const;
    void setCheckOutput(bool on);

    // ---- Lifecycle
    // The opening steps: the timeline and marked range, the range, the one-time defaults, the package summary.
    void open();
    // Reacts to what changed since the last look: the selected timeline's id or name, the panel being
    // hidden, and a new collision probe key. Call after session or queue changes.
    void sync();
    void syncRangeFromSelection();
    void applyInitialDefaults();

    // ---- Edits
    void selectTimeline(const std::string& id);
    void setName(const std::string& text);  // marks the name as chosen by the user
    void rememberExportFolder(const std::filesystem::path& folder);

    // ---- Derived values
    const Timeline& selectedTimeline() const;
    int64_t timelineEndFrame() const;
    std::optional<FrameRange> usableMarkedRange() const;
    std::optional<FrameRange> exportRange() const;
    int64_t exportFrameCount() const;
    std::optional<std::string> rangeError() const;
    std::optional<std::string> contentProblem() const;
    std::optional<std::string> submissionBlocker() const;
    std::vector<RangeChoice> offeredRangeChoices() const;
    // The range note under the range menu ("00:00:02:00 – 00:00:05:00"), none without a partial range.
    std::optional<std::string> rangeNote() const;
    bool nameWarningShown() const;
    DeliveryRequestPlan requestPlan() const;
    std::string outputExtension() const;
    std::string baseName() const;
    std::optional<std::filesystem::path> destinationURL() const;
    std::string destinationPathText() const;
    std::string folderText() const;
    std::optional<std::string> collisionNote() const;
    CollisionProbeKey collisionProbeKey() const;
    std::vector<CaptionFileDelivery::Group> captionGroups() const;
    std::optional<CaptionFileDelivery::Group> effectiveCaptionGroup() const;
    std::string projectName() const;

    // ---- Action bar
    std::vector<std::string> exportSummaryFacts() const;
    int64_t estimatedVideoBytes() const;
    int64_t estimatedAudioBytes() const;
    std::pair<int64_t, int64_t> outputPictureSize() const;
    std::string dismissTitle() const;
    std::string dismissAccessibilityLabel() const;
    std::string exportTitle() const;
    std::string exportAccessibilityLabel() const;
    std::string exportTooltip() const;
    bool exportEnabled() const;

    // ---- Jobs
    std::string exportQueueProjectID() const;
    std::vector<DeliveryJob> projectJobs() const;
    bool projectHasUnfinishedJob() const;
    bool queueHasUnfinishedJob() const;

    // ---- Actions
    void queueExport();
    void dismiss();
    void cancelJob(const std::string& jobID);
    void dismissJob(const std::string& jobID);
    void clearCompleted();
    void dismissFindings(const std::string& jobID, const std::optional<std::set<std::string>>& ids);
    void toggleExpanded(const std::string& jobID);

private:
    void changed();
    void submitPrepared(ExportSourceCapture capture, int64_t revision, std::optional<std::filesystem::path> projectURL,
                        std::optional<FrameRange> range);
    void submitExport(ExportSourceCapture capture, std::optional<FrameRange> range);
    void exportProjectPackage(const std::filesystem::path& folder);
    void exportGIF(const std::filesystem::path& folder);
    OutputNameGuards nameGuards() const;
    void startCollisionProbe(const CollisionProbeKey& key);
    template <class Work>
    void afterBackground(Work work);

    EditorSession& session_;
    DeliveryWorkspaceEnvironment environment_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<std::thread> threads_;
    std::optional<CollisionProbeKey> probedKey_;
    std::uint64_t probeGeneration_ = 0;
    std::optional<std::string> lastTimelineId_;
    std::optional<std::string> lastTimelineName_;
    bool lastShown_ = true;
};

}  // namespace klavora::editor
