// ProjectDocument: the poster cache, its refresh and the check of the stored poster at open.
#include "KlavoraEditor/document/ProjectDocument.h"

#include "KlavoraEditor/document/ProjectDocumentState.h"
#include "KlavoraEditor/document/ProjectPoster.h"
#include "KlavoraEditor/document/SerialWorkQueue.h"
#include "KlavoraEditor/package/ProjectPackageStore.h"

#include <QCoreApplication>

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
    struct InFlight {
        bool& flag;
        bool keep = false;
        ~InFlight() {
            if (!keep) flag = false;
        }
    } inFlight{thumbnailInFlight_};
    if (session_->timelines.empty()) return;
    const auto& timelines = session_->timelines;
    const auto& active = session_->activeTimeline();
    if (!ProjectPoster::hasVisibleContent(active, &timelines)) return;
    auto before = signatureOf(*session_);
    auto rendered = ProjectPoster::render(active, &timelines, [this](const std::string& ref) -> std::optional<Path> {
        for (const auto& asset : session_->mediaAssets)
            if (asset.id == ref) return asset.url;
        return std::nullopt;
    });
    // A picture that could not be drawn makes a poster worth keeping only when that media is known to be missing.
    for (const auto& ref : rendered.unusableMediaRefs)
        if (!session_->missingMediaRefs.count(ref)) return;
    auto& image = rendered.image;
    if (!image || !ProjectPoster::imageIsNonBlank(*image)) return;
    auto jpeg = ProjectPoster::jpegData(*image);
    if (!jpeg) return;
    if (signatureOf(*session_) != before) {
        scheduleProjectCheckpointAutosave();
        return;
    }
    cachedThumbnail_ = jpeg;
    cachedThumbnailSignature_ = before;
    auto url = fileURL();
    if (!url) return;
    inFlight.keep = true;  // cleared when the background write reports back
    std::weak_ptr<Shared> weakShared = shared_;
    QPointer<ProjectDocument> weak(this);
    auto package = *url;
    auto bytes = *jpeg;
    backgroundQueue_->async([weakShared, weak, package, bytes] {
        std::optional<Date> date;
        if (auto shared = weakShared.lock(); shared && shared->acquireGate()) {
            try {
                ProjectPackageStore::validateMemberSize(bytes, ProjectPackageMember::poster().name);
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
