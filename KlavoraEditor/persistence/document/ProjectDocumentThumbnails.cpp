// ProjectDocument: the poster cache, its refresh and the check of the stored poster at open.
#include "KlavoraEditor/persistence/document/ProjectDocument.h"

#include "KlavoraEditor/persistence/document/ProjectDocumentState.h"
#include "KlavoraEditor/persistence/document/ProjectPoster.h"
#include "KlavoraEditor/persistence/document/SerialWorkQueue.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"

#include <QCoreApplication>

#include <algorithm>
#include <map>

namespace klavora::editor {
namespace {

std::string signatureOf(const DocumentSession& session) {
    return ProjectPoster::thumbnailSignature(session.activeTimeline(), &session.timelines,
                                             [&session](const std::string& ref) { return session.mediaSignature(ref); });
}

}  // namespace

std::optional<std::string> ProjectDocument::currentThumbnailData() {
    if (session_->timelines.empty()) return std::nullopt;
    auto signature = signatureOf(*session_);
    if (cachedThumbnail_ && cachedThumbnailSignature_ == signature) return cachedThumbnail_;
    cachedThumbnail_.reset();
    if (!thumbnailInFlight_) {
        thumbnailInFlight_ = true;
        QPointer<ProjectDocument> weak(this);
        onMain([weak] {
            if (weak) weak->refreshThumbnail();
        });
    }
    return std::nullopt;
}

void ProjectDocument::refreshThumbnail() {
    if (session_->timelines.empty() || !ProjectPoster::hasVisibleContent(session_->activeTimeline(), &session_->timelines)) {
        thumbnailInFlight_ = false;
        return;
    }
    thumbnailInFlight_ = true;
    // Drawing decodes media: it runs on the background queue with copies of what it needs.
    auto before = signatureOf(*session_);
    auto active = session_->activeTimeline();
    auto timelines = session_->timelines;
    std::map<std::string, Path> files;
    for (const auto& asset : session_->mediaAssets) files.emplace(asset.id, asset.url);
    auto missing = session_->missingMediaRefs;
    QPointer<ProjectDocument> weak(this);
    backgroundQueue_->async([weak, before, active = std::move(active), timelines = std::move(timelines),
                             files = std::move(files), missing = std::move(missing), pictures = session_->mediaPictures] {
        std::optional<std::string> jpeg;
        auto rendered = ProjectPoster::render(active, &timelines, [&files](const std::string& ref) -> std::optional<Path> {
            auto file = files.find(ref);
            if (file == files.end()) return std::nullopt;
            return file->second;
        }, pictures);
        // A picture that could not be drawn spoils the poster unless that media is known to be missing.
        bool usable = std::all_of(rendered.unusableMediaRefs.begin(), rendered.unusableMediaRefs.end(),
                                  [&missing](const std::string& ref) { return missing.count(ref) > 0; });
        if (usable && rendered.image && ProjectPoster::imageIsNonBlank(*rendered.image))
            jpeg = ProjectPoster::jpegData(*rendered.image);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, before, jpeg] {
                if (weak) weak->finishThumbnail(before, jpeg);
            },
            Qt::QueuedConnection);
    });
}

void ProjectDocument::finishThumbnail(const std::string& signature, const std::optional<std::string>& jpeg) {
    if (!jpeg || session_->timelines.empty()) {
        thumbnailInFlight_ = false;
        return;
    }
    if (signatureOf(*session_) != signature) {
        thumbnailInFlight_ = false;
        scheduleProjectCheckpointAutosave();
        return;
    }
    cachedThumbnail_ = jpeg;
    cachedThumbnailSignature_ = signature;
    auto url = fileURL();
    if (!url) {
        thumbnailInFlight_ = false;
        return;
    }
    // In flight until the background write reports back.
    std::weak_ptr<Shared> weakShared = shared_;
    QPointer<ProjectDocument> weak(this);
    auto package = *url;
    auto bytes = *jpeg;
    backgroundQueue_->async([weakShared, weak, package, bytes] {
        std::optional<Date> date;
        if (auto shared = weakShared.lock(); shared && shared->acquireGate()) {
            try {
                ProjectPackageStore::checkPackageFileSize(bytes, ProjectPackageMember::poster().name);
                auto lease = PackagePublicationLease::acquire(ProjectPackageStore::lockKeys(package));
                date = ProjectPackageStore::writePoster(package, bytes);
            } catch (const std::exception&) {
                // A failed poster write is silent: the cache keeps the poster and the next save writes it.
            }
            shared->packagePublicationGate.release();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, date] {
                if (!weak) return;
                if (date) weak->setFileModificationDate(date);
                weak->thumbnailInFlight_ = false;
            },
            Qt::QueuedConnection);
    });
}

void ProjectDocument::checkStoredPoster() {
    auto url = fileURL();
    if (!url) return;
    QPointer<ProjectDocument> weak(this);
    auto package = *url;
    backgroundQueue_->async([weak, package] {
        bool good = false;
        auto name = ProjectPackageStore::resolveMemberName(package, ProjectPackageMember::poster());
        auto opened = PackageFiles::openRegularFile(package / name);
        if (opened.kind == RegularFileOpen::Kind::opened) {
            auto read = PackageFiles::readBounded(opened.file, ProjectPackageMember::poster().byteLimit);
            if (read.kind == BoundedRead::Kind::data)
                if (auto image = ProjectPoster::thumbnailImage(read.bytes, 64)) good = ProjectPoster::imageIsNonBlank(*image);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, good] {
                if (!good && weak) weak->currentThumbnailData();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace klavora::editor
