#include "KlavoraEditor/persistence/store/EditPreviewJob.h"

#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/core/foundation/Uuid.h"
#include "KlavoraEditor/persistence/store/ProjectListing.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"
#include "platform/folders/folders.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace klavora::editor {

namespace {

constexpr const char* kStale = "The project changed after this preview was requested. Render a fresh comparison.";
constexpr const char* kNotApplicable = "Apply exactly the actions from a ready preview, or render a new one.";

// "<pid>_<UUID>" of a process that no longer runs.
bool isAbandonedScratch(const std::string& name) {
    auto underscore = name.find('_');
    if (underscore == std::string::npos || underscore == 0 || underscore > 10) return false;
    long long pid = 0;
    for (std::size_t i = 0; i < underscore; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        pid = pid * 10 + (name[i] - '0');
    }
    if (pid <= 0 || pid > 2147483647LL || !ProjectListing::canonicalUuid(name.substr(underscore + 1))) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

EditPreviewStore::EditPreviewStore(Path root, Dependencies dependencies)
    : root_(std::move(root)), dependencies_(std::move(dependencies)) {}

std::shared_ptr<EditPreviewStore> EditPreviewStore::create(Path root, Dependencies dependencies) {
    return std::shared_ptr<EditPreviewStore>(new EditPreviewStore(std::move(root), std::move(dependencies)));
}

std::optional<EditPreviewStore::Path> EditPreviewStore::defaultRoot() {
    auto caches = platform::folders::caches();
    if (!caches) return std::nullopt;
    return processScratchFolder(Path(*caches) / "KlavoraEditor" / "edit-previews-v1");
}

EditPreviewStore::Path EditPreviewStore::processScratchFolder(const Path& base) {
    std::error_code error;
    std::size_t seen = 0;
    for (auto it = std::filesystem::directory_iterator(base, error);
         !error && it != std::filesystem::directory_iterator() && seen < 256; it.increment(error), ++seen) {
        std::error_code ignored;
        if (!it->is_directory(ignored) || it->is_symlink(ignored)) continue;
        if (isAbandonedScratch(it->path().filename().string())) std::filesystem::remove_all(it->path(), ignored);
    }
    return base / (std::to_string(::getpid()) + "_" + Uuid::randomString());
}

std::string EditPreviewStore::digestActions(const std::vector<nlohmann::json>& actions) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& action : actions) list.push_back(action);
    std::string bytes;
    try {
        bytes = CanonicalJsonWriter::write(list);
    } catch (const JsonEncodingError&) {
        throw ToolRefusal("Preview actions must be finite JSON.");
    }
    if (bytes.size() > kMaxActionBytes) throw ToolRefusal("The preview recipe exceeds 256 KiB.");
    return Sha256::hex(bytes);
}

std::shared_ptr<EditPreviewStore::Entry> EditPreviewStore::start(const std::shared_ptr<PreviewSession>& session,
                                                                 const std::vector<nlohmann::json>& actions,
                                                                 std::int64_t startFrame, std::int64_t endFrame) {
    if (job_) throw ToolRefusal("Another preview is still rendering or cancelling. Wait for it to finish.");
    if (dependencies_.isExportActive() || dependencies_.shouldPause())
        throw ToolRefusal("Pause playback and let the current export finish before rendering a preview.");
    auto digest = digestActions(actions);
    auto plan = session->planActions(actions);
    const Timeline* active = session->activeTimeline();
    if (!active) throw ToolRefusal("The preview timeline is unavailable.");
    if (plan.timeline.fps != active->fps || plan.timeline.width != active->width || plan.timeline.height != active->height)
        throw ToolRefusal("Render previews compare edits at the current canvas and frame rate. Apply format changes separately.");
    auto shorter = std::min(timelineEndFrame(active->tracks), timelineEndFrame(plan.timeline.tracks));
    if (startFrame < 0 || startFrame >= endFrame || endFrame > shorter || endFrame - startFrame > 15 * active->fps)
        throw ToolRefusal("Choose a preview range of up to 15 seconds within both cuts, using startFrame and endFrame.");
    prune();
    while (entries_.size() >= 2) discard(entries_.front()->id);

    auto entry = std::make_shared<Entry>();
    entry->id = Uuid::randomString();
    entry->createdAt = ProjectListing::now();
    entry->session = session;
    entry->revision = session->projectRevision();
    entry->timelineId = session->activeTimelineId();
    entry->projectURL = session->projectURL();
    entry->plan = std::move(plan);
    entry->actionsDigest = digest;
    entry->startFrame = startFrame;
    entry->endFrame = endFrame;
    entry->before = session->timelines();
    entry->directory = root_ / entry->id;
    entries_.push_back(entry);
    changed();

    std::weak_ptr<EditPreviewStore> weakStore = weak_from_this();
    std::weak_ptr<PreviewSession> weakSession = session;
    const PreviewSession* identity = session.get();
    session->setCancelTransientPreview([weakStore, weakSession, identity] {
        auto store = weakStore.lock();
        if (store && !weakSession.expired()) store->discardEntries(identity);
    });

    auto job = std::make_shared<Job>();
    job->entry = entry;
    job->session = session;
    job_ = job;
    dependencies_.environment.runOnMain([weakStore, job] {
        if (auto store = weakStore.lock()) store->runJob(job);
    });
    return entry;
}

std::shared_ptr<EditPreviewStore::Entry> EditPreviewStore::lookup(const std::string& id, const PreviewSession& session) {
    prune();
    auto entry = find(id);
    if (!entry || entry->session.lock().get() != &session)
        throw ToolRefusal("This preview expired or belongs to another project. Render a new comparison.");
    return entry;
}

void EditPreviewStore::discard(const std::string& id) {
    auto entry = find(id);
    if (!entry) return;
    cancel(id, kCancelledMessage);
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) { return e->id == id; });
    changed();
    if (job_ && entry->state() == Entry::State::cancelled && job_->entry == entry) return;  // the job removes the folder
    std::error_code ignored;
    std::filesystem::remove_all(entry->directory, ignored);
}

EditRecipePlan EditPreviewStore::planForApply(const std::string& id, const PreviewSession& session,
                                              const std::vector<nlohmann::json>& actions) {
    auto entry = lookup(id, session);
    if (entry->state() != Entry::State::ready || !entry->source) throw ToolRefusal(kNotApplicable);
    if (digestActions(actions) != entry->actionsDigest) throw ToolRefusal(kNotApplicable);
    verifyCurrent(*entry, session);
    auto changedFiles = entry->source->changedSourceFiles(false);
    verifyCurrent(*entry, session);
    if (entry->state() != Entry::State::ready || !changedFiles.empty())
        throw ToolRefusal("Source files changed after this preview. Render it again before applying.");
    return entry->plan;
}

void EditPreviewStore::ensureReady(const std::string& id, const PreviewSession& session) {
    auto entry = lookup(id, session);
    if (entry->state() != Entry::State::ready) throw ToolRefusal("This preview is no longer ready.");
    verifyCurrent(*entry, session);
}

void EditPreviewStore::markApplied(const std::string& id) {
    if (auto entry = find(id)) entry->setState(Entry::State::applied);
}

bool EditPreviewStore::isCurrent(const PreviewSession& session, const Entry& entry) {
    return entry.revision == session.projectRevision() && entry.timelineId == session.activeTimelineId() &&
           entry.projectURL == session.projectURL();
}

void EditPreviewStore::verifyCurrent(const Entry& entry, const PreviewSession& session,
                                     const CancellationToken& cancellation) const {
    cancellation.check();
    bool live = entry.state() == Entry::State::rendering || entry.state() == Entry::State::ready;
    bool listed = std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.get() == &entry; });
    if (!live || session.previewSessionClosed() || entry.session.lock().get() != &session || !listed ||
        !isCurrent(session, entry))
        throw ToolRefusal(kStale);
}

std::shared_ptr<EditPreviewStore::Entry> EditPreviewStore::find(const std::string& id) const {
    for (const auto& entry : entries_)
        if (entry->id == id) return entry;
    return nullptr;
}

void EditPreviewStore::prune() {
    auto now = ProjectListing::now();
    auto snapshot = entries_;
    for (const auto& entry : snapshot) {
        if (entry->state() == Entry::State::rendering) continue;
        if (entry->session.expired() || now - entry->createdAt > kExpirySeconds) discard(entry->id);
    }
}

void EditPreviewStore::discardEntries(const PreviewSession* session) {
    auto snapshot = entries_;
    for (const auto& entry : snapshot)
        if (entry->session.lock().get() == session) discard(entry->id);
}

void EditPreviewStore::changed() {
    if (onChange) onChange();
}

}  // namespace klavora::editor
