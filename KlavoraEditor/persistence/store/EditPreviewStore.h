#pragma once
// The app-wide store of rendered edit previews. An agent (or the shot takes panel) hands over
// edit actions and a frame range of the active timeline; the store plans them without changing
// the session, renders the range before and after into two short files, and later hands back
// exactly the plan it rendered, while the project, the active timeline, every source file and
// the actions are unchanged. At most two entries exist; one render runs at a time, and it yields
// to playback and exports. Used on the main thread.

#include "KlavoraEditor/persistence/store/CancellationToken.h"
#include "KlavoraEditor/persistence/store/EditPreviewEntry.h"
#include "KlavoraEditor/persistence/store/MainThreadEnvironment.h"
#include "KlavoraEditor/persistence/store/PreviewRenderer.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klavora::editor {

class EditPreviewStore : public std::enable_shared_from_this<EditPreviewStore> {
public:
    using Path = std::filesystem::path;
    using Entry = EditPreviewEntry;
    static constexpr std::size_t kMaxActionBytes = 262'144;
    static constexpr double kExpirySeconds = 1800;
    static constexpr const char* kCancelledMessage = "Preview cancelled. The current cut is unchanged.";
    static constexpr const char* kPriorityMessage =
        "Preview stopped to give playback or export priority. Render it again when ready.";

    struct Dependencies {
        std::shared_ptr<PreviewRenderer> renderer;
        std::function<bool()> isExportActive = [] { return false; };
        std::function<bool()> shouldPause = [] { return false; };
        MainThreadEnvironment environment = MainThreadEnvironment::qt();
    };

    static std::shared_ptr<EditPreviewStore> create(Path root, Dependencies dependencies);
    // <Caches>/KlavoraEditor/edit-previews-v1/<pid>_<UUID>, after removing the folders of
    // processes that no longer run. The folder itself is not created.
    static std::optional<Path> defaultRoot();
    static Path processScratchFolder(const Path& base);

    const Path& root() const { return root_; }
    const std::vector<std::shared_ptr<Entry>>& entries() const { return entries_; }
    bool isRendering() const { return job_ != nullptr; }

    // All refusals are ToolRefusal.
    std::shared_ptr<Entry> start(const std::shared_ptr<PreviewSession>& session, const std::vector<nlohmann::json>& actions,
                                 std::int64_t startFrame, std::int64_t endFrame);
    std::shared_ptr<Entry> lookup(const std::string& id, const PreviewSession& session);
    void cancel(const std::string& id, const std::string& message);
    void discard(const std::string& id);
    EditRecipePlan planForApply(const std::string& id, const PreviewSession& session,
                                const std::vector<nlohmann::json>& actions);
    void ensureReady(const std::string& id, const PreviewSession& session);
    void markApplied(const std::string& id);

    static bool isCurrent(const PreviewSession& session, const Entry& entry);
    void verifyCurrent(const Entry& entry, const PreviewSession& session, const CancellationToken& cancellation = {}) const;
    static std::string digestActions(const std::vector<nlohmann::json>& actions);

    // Called when the list of entries changes.
    std::function<void()> onChange;

private:
    struct Job;
    EditPreviewStore(Path root, Dependencies dependencies);
    std::shared_ptr<Entry> find(const std::string& id) const;
    void prune();
    void discardEntries(const PreviewSession* session);
    void changed();

    // The render job, one step per main-thread turn.
    void runJob(const std::shared_ptr<Job>& job);
    void afterCapture(const std::shared_ptr<Job>& job, std::optional<EditSourceSnapshot> snapshot, std::exception_ptr error);
    void renderStep(const std::shared_ptr<Job>& job, int index);
    void afterRender(const std::shared_ptr<Job>& job, int index, std::optional<PreviewRenderReport> report,
                     std::exception_ptr error);
    void afterSourceCheck(const std::shared_ptr<Job>& job, std::vector<std::string> changed, std::exception_ptr error);
    void failJob(const std::shared_ptr<Job>& job, std::exception_ptr error);
    void finishJob(const std::shared_ptr<Job>& job);
    void watchPriority(const std::shared_ptr<Job>& job);
    std::shared_ptr<PreviewSession> verifiedSession(const std::shared_ptr<Job>& job);

    Path root_;
    Dependencies dependencies_;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::shared_ptr<Job> job_;
};

}  // namespace klavora::editor
