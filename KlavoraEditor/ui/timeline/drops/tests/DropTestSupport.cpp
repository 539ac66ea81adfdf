#include "KlavoraEditor/ui/timeline/drops/tests/DropTestSupport.h"

#include "KlavoraEditor/engine/session/backends/StandardSessionBackends.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

#include <gtest/gtest.h>

#include <algorithm>

namespace klavora::editor::droptest {

namespace fs = std::filesystem;

DropWidget::DropWidget(SurfaceStandIn& surface) : surface_(surface) {
    setAcceptDrops(true);
    resize(4000, 600);
}

void DropWidget::dragEnterEvent(QDragEnterEvent* event) { surface_.drops().dragEnterEvent(event); }
void DropWidget::dragMoveEvent(QDragMoveEvent* event) { surface_.drops().dragMoveEvent(event); }
void DropWidget::dragLeaveEvent(QDragLeaveEvent* event) { surface_.drops().dragLeaveEvent(event); }
void DropWidget::dropEvent(QDropEvent* event) { surface_.drops().dropEvent(event); }

SurfaceStandIn::SurfaceStandIn(EditorSession& session)
    : session_(session), widget_(std::make_unique<DropWidget>(*this)),
      coordinator_(std::make_unique<TimelineDropCoordinator>(*this)) {}

TimelineMath SurfaceStandIn::geometry() const {
    return TimelineMath::build(session_, bounds(), TimelineMath::kSurfaceHeaderWidth);
}

double laneMiddle(const EditorSession& session, std::size_t lane) {
    const TimelineMath m = TimelineMath::build(session, {0, 0, 4000, 600}, TimelineMath::kSurfaceHeaderWidth);
    return (m.laneTop(lane) + m.laneBottom(lane)) / 2;
}

double xOf(int64_t frame) { return TimelineMath::kSurfaceHeaderWidth + static_cast<double>(frame); }

namespace {

// The media every fixture imports, made once per test run.
const fs::path& mediaFolder() {
    static testsupport::TempDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=2", "-f", "lavfi", "-i",
                                 "sine=frequency=330:duration=2", "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                 "-c:a", "aac", (dir.path() / "picture.mp4").string()});
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac",
                                 (dir.path() / "tone.m4a").string()});
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=320x180", "-frames:v", "1",
                                 (dir.path() / "still.png").string()});
    }
    return dir.path();
}

}  // namespace

DropFixture::DropFixture(int64_t canvasWidth, int64_t canvasHeight) {
    const fs::path package = home / "Drops.klproject";
    Timeline timeline;
    timeline.id = "T1";
    timeline.fps = 30;
    timeline.width = canvasWidth;
    timeline.height = canvasHeight;
    timeline.settingsConfigured = true;
    timeline.tracks = {Track{"V1", MediaKind::video, false, false, true, {}, 60},
                       Track{"A1", MediaKind::audio, false, false, true, {}, 46}};
    ProjectFormat project;
    project.timelines = {timeline};
    PackageSnapshot snapshot;
    snapshot.timeline = ProjectFormat::encode(project);
    ProjectPackageStore::save(snapshot, package);

    document = std::make_unique<ProjectDocument>(
        std::make_unique<EditorSession>(false, std::make_shared<MemoryUserDefaults>(), standardSessionBackends()));
    std::exception_ptr error;
    if (!document->readFromURL(package, &error)) throw std::runtime_error("the test project did not open");
    document->materializeForEditing();
    session().zoomScale.set(1);
    session().defersTrackPruning = false;
    importMedia({mediaFolder() / "picture.mp4", mediaFolder() / "tone.m4a", mediaFolder() / "still.png"});
    surface = std::make_unique<SurfaceStandIn>(session());
}

DropFixture::~DropFixture() {
    surface.reset();
    drags.clear();
    document.reset();
}

void DropFixture::importMedia(const std::vector<fs::path>& files) {
    auto imported = session().importIntoLibrary(files, std::nullopt, std::nullopt);
    ASSERT_TRUE(documenttest::spinUntil([&] { return imported->isDone(); }, std::chrono::seconds(60)));
    for (const auto& [id, finalized] : imported->value().finalizedImports)
        ASSERT_TRUE(documenttest::spinUntil([&] { return finalized->isDone(); }, std::chrono::seconds(60))) << id;
}

const LibraryAsset& DropFixture::asset(const std::string& name) {
    for (const auto& asset : session().libraryAssets())
        if (asset->name == name) return *asset;
    throw std::runtime_error("no library item " + name);
}

std::string DropFixture::assetLine(const std::string& name, const std::string& fragment) {
    return EditorSession::kAssetDragPrefix + asset(name).id + (fragment.empty() ? "" : "#" + fragment);
}

QMimeData* DropFixture::keep(QMimeData* mime) {
    const bool kept = std::any_of(drags.begin(), drags.end(), [&](const auto& held) { return held.get() == mime; });
    if (!kept) drags.emplace_back(mime);
    return mime;
}

bool DropFixture::hover(QMimeData* mime, QPointF point, Qt::KeyboardModifiers modifiers) {
    keep(mime);
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(&surface->widget(), &enter);
    QDragMoveEvent move(point.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(&surface->widget(), &move);
    return move.isAccepted();
}

void DropFixture::leave() {
    QDragLeaveEvent leave;
    QApplication::sendEvent(&surface->widget(), &leave);
}

bool DropFixture::dragAndDrop(QMimeData* mime, QPointF point, Qt::KeyboardModifiers modifiers) {
    hover(mime, point, modifiers);
    QDropEvent drop(point, Qt::CopyAction, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(&surface->widget(), &drop);
    return drop.isAccepted();
}

std::vector<Clip> DropFixture::clips(std::size_t track) {
    const auto& tracks = session().activeTimeline().tracks;
    return track < tracks.size() ? tracks[track].clips : std::vector<Clip>{};
}

QMimeData* textDrag(const std::string& text) {
    auto* mime = new QMimeData;
    mime->setText(QString::fromStdString(text));
    return mime;
}

}  // namespace klavora::editor::droptest
