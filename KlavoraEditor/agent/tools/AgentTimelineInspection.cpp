#include "KlavoraEditor/agent/tools/AgentTimelineInspection.h"

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/SessionBackgroundWork.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>

namespace klavora::editor::AgentTimelineInspection {
namespace {

using Json = nlohmann::json;
constexpr std::int64_t kLongestSide = 512;
constexpr int kJpegQuality = 70;

// "f<frame>" in white on a dark strip at the top left; fonts need a GUI application, so without
// one the picture stays unlabelled.
void labelFrame(QImage& picture, std::int64_t frame) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    const QString label = QString("f%1").arg(frame);
    QFont font("Helvetica");
    font.setBold(true);
    font.setPointSizeF(12);
    QPainter painter(&picture);
    painter.fillRect(QRectF(0, 0, QFontMetricsF(font).horizontalAdvance(label) + 10, 16), QColor(0, 0, 0, 166));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(5, 12), label);
}

// The frame, labelled, as JPEG within the bound; none when it cannot be drawn or encoded.
std::optional<std::string> jpegOf(const RenderedFrame& rendered, std::int64_t width, std::int64_t height) {
    QImage picture;
    if (!picture.loadFromData(reinterpret_cast<const uchar*>(rendered.png.data()), static_cast<int>(rendered.png.size()), "PNG"))
        return std::nullopt;
    picture = picture.scaled(static_cast<int>(width), static_cast<int>(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_RGB32);
    labelFrame(picture, rendered.frame);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "JPEG", kJpegQuality)) return std::nullopt;
    return jpeg.toStdString();
}

FrameCaptureRequest::TimelineFrame compositionOf(const EditorSession& session) {
    FrameCaptureRequest::TimelineFrame request;
    request.timeline = session.activeTimeline();
    request.urls = session.resolveManifestEntryURLs();
    for (const auto& asset : session.libraryAssets())
        if (asset && asset->sourceWidth && asset->sourceHeight) request.sizes[asset->id] = {*asset->sourceWidth, *asset->sourceHeight};
    for (const Timeline& timeline : session.timelines) request.timelines[timeline.id] = timeline;
    request.missing = session.missingMediaRefSet();
    return request;
}

}  // namespace

std::vector<std::int64_t> sampleFrames(std::int64_t start, std::int64_t end, std::int64_t count) {
    const double span = static_cast<double>(end - start);
    std::set<std::int64_t> frames;
    for (std::int64_t i = 0; i < count; ++i)
        frames.insert(start + static_cast<std::int64_t>(std::floor((static_cast<double>(i) + 0.5) * span / static_cast<double>(count))));
    return {frames.begin(), frames.end()};
}

std::pair<std::int64_t, std::int64_t> renderBound(std::int64_t width, std::int64_t height) {
    const auto longest = std::max(width, height);
    if (longest <= kLongestSide) return {width, height};
    const double scale = static_cast<double>(kLongestSide) / static_cast<double>(longest);
    return {std::llround(static_cast<double>(width) * scale), std::llround(static_cast<double>(height) * scale)};
}

std::vector<std::string> clipIdsAtFrame(const Timeline& timeline, std::int64_t frame) {
    std::vector<std::string> ids;
    std::set<std::string> groups;
    for (const auto& track : timeline.tracks) {
        if (track.type != MediaKind::video || track.hidden) continue;
        for (const auto& clip : track.clips) {
            if (clip.startFrame > frame || frame >= clip.startFrame + clip.durationFrames) continue;
            if (clip.captionGroupId) {
                if (groups.insert(*clip.captionGroupId).second) ids.push_back(*clip.captionGroupId);
            } else {
                ids.push_back(clip.id);
            }
        }
    }
    return ids;
}

void timelineView(ToolCall& call, ToolOutcome outcome) {
    EditorSession& session = call.session;
    const ToolArgs& arguments = call.arguments;
    rejectUnknownToolArguments(arguments, {"startFrame", "endFrame", "maxFrames"}, "timeline_view");
    const Timeline& timeline = session.activeTimeline();
    const std::int64_t total = timelineEndFrame(timeline.tracks);
    if (total < 1) throw ToolRefusal("timeline_view has nothing to render: the timeline is empty.");
    const std::int64_t start = toolArgumentInt("startFrame", arguments, "timeline_view.startFrame").value_or(0);
    if (start < 0 || start >= total)
        throw ToolRefusal("timeline_view.startFrame is " + std::to_string(start) + "; the timeline's frames are [0, " +
                          std::to_string(total) + ").");
    std::vector<std::int64_t> frames{start};
    if (auto end = toolArgumentInt("endFrame", arguments, "timeline_view.endFrame")) {
        const std::int64_t clipped = std::min(*end, total);
        if (clipped - start <= 0) throw ToolRefusal("timeline_view.endFrame has to come after startFrame " + std::to_string(start) + ".");
        const auto most = toolArgumentInt("maxFrames", arguments, "timeline_view.maxFrames");
        const std::int64_t count = std::max<std::int64_t>(1, std::min(clipped - start, most ? std::min<std::int64_t>(*most, 12) : 6));
        frames = sampleFrames(start, clipped, count);
    }
    bool pictured = false;
    for (const auto& track : timeline.tracks)
        if (track.type != MediaKind::audio && !track.clips.empty()) pictured = true;
    if (!pictured) throw ToolRefusal("timeline_view has no picture to render: the timeline has no video track.");

    const auto [width, height] = renderBound(timeline.width, timeline.height);
    Json details{{"fps", timeline.fps}, {"width", width}, {"height", height}, {"totalFrames", total}, {"frames", Json::array()}};
    std::vector<Json> clipsAt;
    for (auto frame : frames) clipsAt.push_back(clipIdsAtFrame(timeline, frame));
    auto composition = compositionOf(session);
    session.derivedMediaServices();  // refuses when this session cannot draw
    std::shared_ptr<DerivedMediaServices> renderer = session.derivedMedia;
    auto post = mainThreadPoster(session);
    // Frames render one after another away from the main thread; a frame that fails is left out.
    std::thread([renderer, composition = std::move(composition), frames, clipsAt, details, width, height, post, outcome]() mutable {
        std::vector<ToolReplyBlock> blocks;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            try {
                composition.frame = frames[i];
                const FrameCaptureRequest request{composition};
                auto jpeg = jpegOf(renderer->renderFrame(request, {}), width, height);
                if (!jpeg) continue;
                blocks.push_back(ToolReplyBlock::makeImage(QByteArray(jpeg->data(), static_cast<qsizetype>(jpeg->size())).toBase64().toStdString(),
                                                           "image/jpeg"));
                details["frames"].push_back({{"frame", frames[i]}, {"clips", clipsAt[i]}});
            } catch (const std::exception&) {
                // left out, as the reply's frame list shows
            }
        }
        post([blocks = std::move(blocks), details, outcome]() mutable {
            if (blocks.empty())
                return outcome(std::nullopt, std::make_exception_ptr(ToolRefusal("timeline_view could not render those frames.")));
            blocks.push_back(ToolReplyBlock::makeText(details.dump()));
            outcome(ToolReply{std::move(blocks), false, std::nullopt}, nullptr);
        });
    }).detach();
}

void addTools(AgentToolTable& table) { table.add(ToolWireName::timelineView, timelineView); }

}  // namespace klavora::editor::AgentTimelineInspection
