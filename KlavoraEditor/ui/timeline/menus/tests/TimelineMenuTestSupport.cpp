#include "KlavoraEditor/ui/timeline/menus/tests/TimelineMenuTestSupport.h"

#include "KlavoraEditor/core/model/tests/TestSession.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"

#include <QAction>

#include <gtest/gtest.h>

namespace klavora::editor::menutest {

using testing::makeClip;

Timeline timelineOf(const std::string& id, std::vector<Track> tracks) {
    Timeline timeline = testing::makeTimeline(id, std::move(tracks));
    timeline.name = id;
    timeline.settingsConfigured = true;
    return timeline;
}

Timeline sampleTimeline() {
    Clip v1 = makeClip("v1", 0, 30);
    Clip a1 = makeClip("a1", 0, 30, MediaKind::audio);
    a1.mediaRef = v1.mediaRef;
    v1.linkGroupId = a1.linkGroupId = "L1";
    return timelineOf("T1", {Track{"V1", MediaKind::video, false, false, false, {v1, makeClip("v2", 30, 30)}, 60},
                             Track{"V2", MediaKind::video, false, false, false, {}, 60},
                             Track{"A1", MediaKind::audio, false, false, false, {a1}, 46}});
}

SurfaceStandIn::SurfaceStandIn(EditorSession& session) : session_(session), widget_(std::make_unique<QWidget>()) {}

TimelineMath SurfaceStandIn::geometry() const {
    return TimelineMath::build(session_, bounds(), TimelineMath::kSurfaceHeaderWidth);
}

std::optional<TimelineMenuHitTests::ClipHit> LaneHitTests::clipHit(std::size_t lane, QPointF point,
                                                                   const TimelineMath& geometry) const {
    const auto& tracks = session_.activeTimeline().tracks;
    if (lane >= tracks.size()) return std::nullopt;
    const auto& clips = tracks[lane].clips;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (!geometry.clipRect(clips[i], static_cast<int64_t>(lane)).contains(point)) continue;
        if (session_.attachedAudioIndex().foldedAudioIds.contains(clips[i].id)) return std::nullopt;
        return ClipHit{lane, i};
    }
    return std::nullopt;
}

MenuFixture::MenuFixture(std::vector<Timeline> timelines) {
    documenttest::ensureApplication();
    const auto package = home / "Menus.klproject";
    ProjectFormat project;
    project.timelines = std::move(timelines);
    PackageSnapshot snapshot;
    snapshot.timeline = ProjectFormat::encode(project);
    ProjectPackageStore::save(snapshot, package);

    document = std::make_unique<ProjectDocument>(
        std::make_unique<EditorSession>(false, defaults));
    std::exception_ptr error;
    EXPECT_TRUE(document->readFromURL(package, &error));
    document->materializeForEditing();
    surface = std::make_unique<SurfaceStandIn>(session());
    hits = std::make_unique<LaneHitTests>(session());
    coordinator = std::make_unique<TimelineContextMenuCoordinator>(*surface, pasteboard);
}

MenuFixture::~MenuFixture() {
    coordinator.reset();
    surface.reset();
}

QPointF MenuFixture::on(const std::string& clipId) {
    auto location = session().clipLocation(clipId);
    EXPECT_TRUE(location) << clipId;
    const Clip& clip = session().activeTimeline().tracks[location->trackIndex].clips[location->clipIndex];
    return geometry().clipRect(clip, static_cast<int64_t>(location->trackIndex)).center();
}

QPointF MenuFixture::at(std::size_t lane, int64_t frame) {
    const TimelineMath g = geometry();
    return {g.xForFrame(frame) + 0.5, g.laneTop(lane) + g.trackHeights[lane] / 2};
}

std::vector<std::string> MenuFixture::clipIds(std::size_t track) {
    std::vector<std::string> ids;
    for (const Clip& clip : session().activeTimeline().tracks.at(track).clips) ids.push_back(clip.id);
    return ids;
}

QStringList titles(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) out << (action->text().isEmpty() ? QString("-") : "[" + action->text() + "]");
        else out << action->text();
    }
    return out;
}

namespace {

QAction* find(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator() && action->text() == title) return action;
        if (auto* sub = action->menu<QMenu*>())
            if (QAction* found = find(*sub, title)) return found;
    }
    return nullptr;
}

}  // namespace

QAction* item(const QMenu& menu, const QString& title) {
    QAction* found = find(menu, title);
    EXPECT_NE(found, nullptr) << title.toStdString() << " in " << titles(menu).join(", ").toStdString();
    return found;
}

bool has(const QMenu& menu, const QString& title) { return find(menu, title) != nullptr; }

void pick(const QMenu& menu, const QString& title) {
    if (QAction* found = item(menu, title)) found->trigger();
}

}  // namespace klavora::editor::menutest
