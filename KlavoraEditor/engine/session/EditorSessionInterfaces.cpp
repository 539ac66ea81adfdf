// The session as the revision store, edit previews and the settings conflict sheet see it, and the
// canvas decision those sheets resolve.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/SessionBackgroundWork.h"

#include "KlavoraEditor/engine/delivery/ExportDestinationGuard.h"

#include "KlavoraEditor/persistence/store/PreviewSession.h"
#include "KlavoraEditor/persistence/store/RevisionIssue.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"
#include "KlavoraEditor/persistence/store/RevisionSession.h"
#include "KlavoraEditor/persistence/document/SettingsConflictSession.h"

#include <algorithm>

namespace klavora::editor {

namespace {

class SessionPreviewView final : public PreviewSession {
public:
    explicit SessionPreviewView(EditorSession& session) : session_(session) {}

    std::int64_t projectRevision() const override { return session_.projectRevision; }
    std::string activeTimelineId() const override { return session_.activeTimelineId; }
    std::optional<std::filesystem::path> projectURL() const override { return session_.projectURL; }
    const std::vector<Timeline>& timelines() const override { return session_.timelines; }
    std::set<std::string> missingMediaRefs() const override { return session_.missingMediaRefs; }
    bool previewSessionClosed() const override { return session_.previewSessionClosed; }
    void setCancelTransientPreview(std::function<void()> action) override {
        session_.cancelTransientPreview = std::move(action);
    }
    EditRecipePlan planActions(const std::vector<nlohmann::json>& actions) const override {
        if (!session_.editRecipePlanner) throw ToolRefusal("Edit recipes are not available in this editor.");
        return session_.editRecipePlanner(session_.activeTimeline(), actions);
    }
    std::function<EditSourceSnapshot()> snapshotCapture() const override {
        auto capture = session_.editSourceSnapshotCapture();
        return [capture = std::move(capture)] { return capture(CancellationToken{}); };
    }

private:
    EditorSession& session_;
};

class SessionRevisionView final : public RevisionSession {
public:
    explicit SessionRevisionView(EditorSession& session) : session_(session) {}

    const std::optional<RevisionCatalog>& revisionCatalog() const override { return session_.revisionCatalog(); }
    std::optional<std::filesystem::path> projectURL() const override { return session_.projectURL; }
    std::int64_t projectRevision() const override { return session_.projectRevision; }
    std::string activeTimelineId() const override { return session_.activeTimelineId; }
    std::filesystem::path revisionLibraryURL() const override { return session_.revisionArchiveURL(); }

    void reloadRevisionCatalog(Done done) override {
        guarded(done, [&] {
            session_.reloadRevisionCatalog([done](std::optional<RevisionCatalog>, std::exception_ptr error) { done(error); });
        });
    }
    void captureWorkingSnapshot(
        std::function<void(std::optional<EditSourceSnapshot>, std::exception_ptr)> done) override {
        try {
            session_.captureEditSourceSnapshot(done);
        } catch (...) {
            done(std::nullopt, std::current_exception());
        }
    }
    void applyRevisionChange(ProjectRevisionArchive::Change change, std::int64_t expectedRevision, Done done) override {
        guarded(done, [&] {
            session_.applyRevisionChange(std::move(change), expectedRevision,
                                         [done](std::optional<RevisionCatalog>, std::exception_ptr error) { done(error); });
        });
    }
    // Queues the copy with the delivery queue; the destination guard runs again just before publishing.
    void queueEditableCopy(const EditSourceSnapshot& source, const std::string& timelineId,
                           const std::filesystem::path& destination, Done done) override {
        guarded(done, [&] {
            session_.submitEditableCopy(
                source, timelineId, destination, false, [destination] { ExportDestinationGuard::check(destination); },
                [done](std::optional<DeliverySubmission>, std::exception_ptr error) { done(error); });
        });
    }

private:
    template <class Start>
    static void guarded(const Done& done, Start start) {
        try {
            start();
        } catch (...) {
            done(std::current_exception());
        }
    }

    EditorSession& session_;
};

class SessionSettingsConflictView final : public SettingsConflictSession {
public:
    explicit SessionSettingsConflictView(EditorSession& session) : session_(session) {}

    const Timeline* activeTimeline() const override {
        return session_.timelines.empty() ? nullptr : &session_.activeTimeline();
    }
    std::optional<CanvasMismatch> pendingSettingsMismatch() const override { return session_.pendingSettingsMismatch(); }
    void resolveSettingsMismatch(const std::string& mismatchId, bool useClip) override {
        session_.resolveSettingsMismatch(mismatchId, useClip);
    }
    void mediaPanelToast(const std::string& message) override { session_.showWarningToast(message); }

private:
    EditorSession& session_;
};

} // namespace

std::shared_ptr<PreviewSession> EditorSession::previewSession() {
    if (!previewSessionAdapter_) previewSessionAdapter_ = std::make_shared<SessionPreviewView>(*this);
    return previewSessionAdapter_;
}

RevisionSession& EditorSession::revisionSession() {
    if (!revisionSessionAdapter_) revisionSessionAdapter_ = std::make_shared<SessionRevisionView>(*this);
    return *revisionSessionAdapter_;
}

SettingsConflictSession& EditorSession::settingsConflictSession() {
    if (!settingsConflictAdapter_) settingsConflictAdapter_ = std::make_shared<SessionSettingsConflictView>(*this);
    return *settingsConflictAdapter_;
}

} // namespace klavora::editor
