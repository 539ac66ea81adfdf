#include "KlavoraEditor/persistence/store/ProjectStore.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/foundation/Uuid.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/PackagePublicationLease.h"
#include "KlavoraEditor/persistence/store/ProjectIndexFile.h"
#include "platform/folders/folders.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace klavora::editor {

namespace {

constexpr std::string_view kLogCategory = "package";

}  // namespace

ProjectStore::ProjectStore(Path fileURL, Environment environment)
    : fileURL_(std::move(fileURL)), environment_(std::move(environment)) {}

std::shared_ptr<ProjectStore> ProjectStore::create(Path fileURL, Environment environment) {
    std::shared_ptr<ProjectStore> store(new ProjectStore(std::move(fileURL), std::move(environment)));
    store->load();
    return store;
}

ProjectStore& ProjectStore::shared() {
    static std::shared_ptr<ProjectStore> instance = [] {
        auto file = defaultFileURL();
        return create(file ? *file : Path(ProjectListFile::kFileName));
    }();
    return *instance;
}

std::optional<ProjectStore::Path> ProjectStore::projectsFolder() {
    const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
    if (documents && documents[0] == '/') return Path(documents) / "Klavora";
    auto home = platform::folders::home();
    if (!home) return std::nullopt;
    return Path(*home) / "Documents" / "Klavora";
}

std::optional<ProjectStore::Path> ProjectStore::defaultFileURL() {
    auto folder = projectsFolder();
    if (!folder) return std::nullopt;
    return *folder / ProjectListFile::kFileName;
}

void ProjectStore::load() {
    isLoading_ = true;
    std::weak_ptr<ProjectStore> weak = weak_from_this();
    Path file = fileURL_;
    auto runOnMain = environment_.runOnMain;
    environment_.runInBackground([weak, file, runOnMain] {
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        auto loaded = std::make_shared<ProjectListFile::LoadedList>(
            ProjectListFile::readStoredList(file, ProjectListing::now()));
        runOnMain([weak, loaded] {
            if (auto store = weak.lock()) store->finishLoading(std::move(*loaded));
        });
    });
}

void ProjectStore::finishLoading(ProjectListFile::LoadedList loaded) {
    isLoading_ = false;
    bool needsSave = loaded.needsSave;
    if (loaded.mergedEarlierList && needsSave) {
        // The merge is replayed on the stored list at save time like any other edit.
        auto earlier = *loaded.mergedEarlierList;
        auto bound = loaded.mergeBound;
        unsavedEdits_.push_back({[earlier, bound](std::vector<ProjectListing>& list, double) {
                                     list = ProjectListFile::trimToFit(
                                         ProjectListFile::mergeEarlierList(std::move(list), earlier, bound).first);
                                 },
                                 ProjectListing::now()});
    }
    auto pending = std::move(pendingMutations_);
    pendingMutations_.clear();
    for (auto& edit : pending) {
        double now = ProjectListing::now();
        edit(loaded.entries, now);
        unsavedEdits_.push_back({std::move(edit), now});
    }
    if (!pending.empty()) needsSave = true;
    entries_ = std::move(loaded.entries);
    registryQuarantineFailed_ = loaded.quarantineFailed;
    earlierListMergedAt_ = loaded.earlierListMergedAt;
    changed();
    if (needsSave) save();
}

void ProjectStore::request(Edit edit) {
    if (isLoading_) {
        pendingMutations_.push_back(std::move(edit));
        changed();
        return;
    }
    double now = ProjectListing::now();
    edit(entries_, now);
    unsavedEdits_.push_back({std::move(edit), now});
    changed();
    save();
}

void ProjectStore::recordOpened(const Path& url) {
    Path standard = ProjectListFile::standardized(url);
    request([standard](std::vector<ProjectListing>& list, double now) {
        auto match = std::find_if(list.begin(), list.end(), [&](const ProjectListing& listing) {
            return ProjectListFile::isSameProject(listing.url, standard);
        });
        if (match != list.end()) {
            match->lastOpenedDate = now;
            return;
        }
        list.push_back(ProjectListing{Uuid::randomString(), standard, now, now});
    });
}

void ProjectStore::forget(const Path& url) {
    Path standard = ProjectListFile::standardized(url);
    request([standard](std::vector<ProjectListing>& list, double) {
        std::erase_if(list, [&](const ProjectListing& listing) {
            return ProjectListFile::isSameProject(listing.url, standard);
        });
    });
}

ProjectStoreHooks ProjectStore::documentHooks() {
    std::weak_ptr<ProjectStore> weak = shared_from_this();
    ProjectStoreHooks hooks;
    hooks.recordOpened = [weak](const Path& url) {
        if (auto store = weak.lock()) store->recordOpened(url);
    };
    hooks.relocate = [weak](const Path& from, const Path& to) {
        if (auto store = weak.lock()) store->recordMoved(from, to);
    };
    return hooks;
}

void ProjectStore::recordMoved(const Path& from, const Path& to) {
    Path standardFrom = ProjectListFile::standardized(from);
    Path standardTo = ProjectListFile::standardized(to);
    request([standardFrom, standardTo](std::vector<ProjectListing>& list, double now) {
        auto match = std::find_if(list.begin(), list.end(), [&](const ProjectListing& listing) {
            return ProjectListFile::isSameProject(listing.url, standardFrom);
        });
        if (match == list.end()) return;
        match->url = standardTo;
        match->lastOpenedDate = now;
    });
}

std::optional<std::string> ProjectStore::projectID(const Path& url) const {
    Path standard = ProjectListFile::standardized(url);
    for (const auto& listing : entries_)
        if (ProjectListFile::isSameProject(listing.url, standard)) return listing.id;
    return std::nullopt;
}

std::optional<ProjectStore::Path> ProjectStore::trashItem(const Path& url) {
    if (trashOperation) return trashOperation(url);
    return ProjectIndexFile::trashItem(url);
}

bool ProjectStore::save() {
    std::optional<PackagePublicationLease> lease;
    try {
        lease.emplace(PackagePublicationLease::acquire(std::vector<Path>{fileURL_}));
    } catch (const PackageError& error) {
        EditorLog::error(kLogCategory, std::string("recent projects: cannot lock the list: ") + error.what());
        scheduleSaveRetry();
        return false;
    }
    // What is stored now, possibly written by another editor process since this one read it.
    auto stored = ProjectListFile::read(fileURL_);
    if (stored.kind == ProjectListFile::Read::Kind::unreadable) {
        if (!ProjectListFile::quarantine(fileURL_)) {
            registryQuarantineFailed_ = true;
            changed();
            scheduleSaveRetry();
            return false;
        }
        stored.contents = {};
    }
    if (registryQuarantineFailed_) {
        registryQuarantineFailed_ = false;
        changed();
    }
    auto list = std::move(stored.contents.entries);
    for (const auto& timed : unsavedEdits_) timed.edit(list, timed.time);
    auto mergedAt = earlierListMergedAt_;
    if (stored.contents.earlierListMergedAt && (!mergedAt || *stored.contents.earlierListMergedAt > *mergedAt))
        mergedAt = stored.contents.earlierListMergedAt;
    entries_ = ProjectListFile::trimToFit(list);
    earlierListMergedAt_ = mergedAt;
    bool written = ProjectListFile::write(fileURL_, entries_, earlierListMergedAt_);
    lease.reset();
    changed();
    if (!written) {
        scheduleSaveRetry();
        return false;
    }
    unsavedEdits_.clear();
    return true;
}

void ProjectStore::scheduleSaveRetry() {
    if (saveRetryScheduled_) return;
    saveRetryScheduled_ = true;
    changed();
    std::weak_ptr<ProjectStore> weak = weak_from_this();
    environment_.runOnMainAfter(kSaveRetryDelay, [weak] {
        auto store = weak.lock();
        if (!store) return;
        store->saveRetryScheduled_ = false;
        store->save();
    });
}

void ProjectStore::changed() {
    if (onChange) onChange();
}

}  // namespace klavora::editor
