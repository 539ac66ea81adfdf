#include "KlavoraEditor/ui/timeline/drops/TimelineLibraryDrop.h"

#include "KlavoraEditor/core/effects/EffectCatalogue.h"
#include "KlavoraEditor/core/text/TitlePresetCatalog.h"
#include "KlavoraEditor/engine/session/LaneDropPlan.h"
#include "KlavoraEditor/engine/derived/SolidFill.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <map>

namespace klavora::editor {

namespace {

// The two aspect enumerations list the same shapes in the same order.
static_assert(static_cast<int>(MatteAspect::twoPointFourOne) == static_cast<int>(SolidFillAspect::twoPointFourOne));
static_assert(static_cast<int>(MatteAspect::fourFive) == static_cast<int>(SolidFillAspect::fourFive));

SolidFillAspect fillAspect(MatteAspect aspect) { return static_cast<SolidFillAspect>(static_cast<int>(aspect)); }
MatteAspect matteAspect(SolidFillAspect aspect) { return static_cast<MatteAspect>(static_cast<int>(aspect)); }

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string percentEncoded(std::string_view text) {
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    return QUrl::toPercentEncoding(QString::fromUtf8(bytes), ":/@!$'()*,;").toStdString();
}

std::string percentDecoded(std::string_view text) {
    return QByteArray::fromPercentEncoding(QByteArray(text.data(), static_cast<qsizetype>(text.size()))).toStdString();
}

struct ColorURL {
    std::map<std::string, std::string> query;  // decoded; the last of a repeated name
};

bool isURLCharacter(unsigned char c) { return c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\'; }

// A colour URL: scheme "klavora-color" and host "solid", compared exactly. None when the text is
// no URL or names another scheme or host.
std::optional<ColorURL> colorURL(std::string_view text) {
    constexpr std::string_view prefix = TimelineLibraryDrop::kColorPrefix;
    if (!startsWith(text, prefix)) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return isURLCharacter(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    std::string_view rest = text.substr(prefix.size());
    if (const auto fragment = rest.find('#'); fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    const auto queryStart = rest.find('?');
    const std::string_view authority = rest.substr(0, std::min(queryStart, rest.find('/')));
    if (percentDecoded(authority) != "solid") return std::nullopt;
    ColorURL url;
    if (queryStart == std::string_view::npos) return url;
    std::string_view query = rest.substr(queryStart + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) continue;  // an item without a value
        url.query[percentDecoded(item.substr(0, equals))] = percentDecoded(item.substr(equals + 1));
    }
    return url;
}

// Characters as a reader counts them: UTF-8 code points.
std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::optional<TimelineLibraryDragPayload> parseColor(const ColorURL& url) {
    const auto hex = url.query.find("hex");
    if (hex == url.query.end() || !colorComponentsFromHex(hex->second)) return std::nullopt;
    const auto aspectText = url.query.find("aspect");
    if (aspectText == url.query.end()) return std::nullopt;
    const auto aspect = SolidFillAspects::parse(aspectText->second);
    if (!aspect) return std::nullopt;
    const auto nameText = url.query.find("name");
    if (nameText == url.query.end()) return std::nullopt;
    std::string name = TimelineLibraryDrop::trimmed(nameText->second);
    if (name.empty() || characterCount(name) > TimelineLibraryDrop::kMaxColorNameLength) return std::nullopt;
    return TimelineLibraryDragPayload{
        TimelineLibraryDragPayload::SolidColorItem{hex->second, matteAspect(*aspect), std::move(name)}};
}

bool isPictureForCut(const Clip& clip) {
    return clip.mediaType != MediaKind::audio && clip.mediaType != MediaKind::text &&
           clip.mediaType != MediaKind::sequence;
}

int64_t frameUnderPointer(const TimelineMath& geometry, const Timeline& timeline, double x) {
    return TimelineLibraryDrop::dropStartFrame(geometry.frameUnder(x), timeline);
}

}  // namespace

namespace TimelineLibraryDrop {

std::string pasteboardString(const TimelineLibraryDragPayload& payload) {
    using P = TimelineLibraryDragPayload;
    std::string text;
    if (const auto* effect = std::get_if<P::EffectItem>(&payload.item)) {
        text = kEffectPrefix;
        text += effect->effectId;
    } else if (const auto* transition = std::get_if<P::TransitionItem>(&payload.item)) {
        text = kTransitionPrefix;
        text += transition->kind ? transitionKindString(*transition->kind) : std::string_view("none");
    } else if (const auto* title = std::get_if<P::TitleItem>(&payload.item)) {
        text = kTitlePrefix;
        text += title->presetId;
    } else {
        const auto& color = std::get<P::SolidColorItem>(payload.item);
        text = kColorPrefix;
        text += "solid?hex=";
        text += percentEncoded(color.hex);
        text += "&aspect=";
        text += percentEncoded(SolidFillAspects::rawValue(fillAspect(color.aspect)));
        text += "&name=";
        text += percentEncoded(color.name);
    }
    return text;
}

std::optional<TimelineLibraryDragPayload> parse(std::string_view text) {
    using P = TimelineLibraryDragPayload;
    if (startsWith(text, kEffectPrefix)) {
        const auto rest = text.substr(std::string_view(kEffectPrefix).size());
        if (rest.empty()) return std::nullopt;
        return P{P::EffectItem{std::string(rest)}};
    }
    if (startsWith(text, kTitlePrefix)) {
        const std::string rest(text.substr(std::string_view(kTitlePrefix).size()));
        if (!titlePresetWithID(rest)) return std::nullopt;
        return P{P::TitleItem{rest}};
    }
    if (const auto url = colorURL(text)) return parseColor(*url);
    if (startsWith(text, kTransitionPrefix)) {
        const auto rest = text.substr(std::string_view(kTransitionPrefix).size());
        if (rest == "none") return P{P::TransitionItem{std::nullopt}};
        if (const auto kind = transitionKindFromString(rest)) return P{P::TransitionItem{*kind}};
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::size_t> libraryDropTrackIndex(const TimelineMath& geometry, double y) {
    for (int64_t i = 0; i < geometry.trackCount; ++i) {
        const auto row = static_cast<std::size_t>(i);
        const double top = row < geometry.cumulativeY.size() ? geometry.cumulativeY[row] : geometry.rulerBandHeight;
        const double height = row < geometry.trackHeights.size() ? geometry.trackHeights[row] : 50;
        if (top <= y && y <= top + height) return row;
    }
    return std::nullopt;
}

std::optional<TrackClips> libraryDropTrackClips(const TimelineMath& geometry, const Timeline& timeline, double y) {
    const auto row = libraryDropTrackIndex(geometry, y);
    if (!row || *row >= timeline.tracks.size()) return std::nullopt;
    return TrackClips{*row, &timeline.tracks[*row].clips};
}

std::size_t clipsStartingAtOrBefore(const TimelineMath& geometry, const std::vector<Clip>& clips, double x) {
    const auto end = std::partition_point(clips.begin(), clips.end(), [&](const Clip& clip) {
        return geometry.xForFrame(clip.startFrame) <= x;
    });
    return static_cast<std::size_t>(end - clips.begin());
}

std::size_t clipsStartingBefore(const TimelineMath& geometry, const std::vector<Clip>& clips, double x) {
    const auto end = std::partition_point(clips.begin(), clips.end(), [&](const Clip& clip) {
        return geometry.xForFrame(clip.startFrame) < x;
    });
    return static_cast<std::size_t>(end - clips.begin());
}

const Clip* nearestCutClip(const TimelineMath& geometry, const std::vector<Clip>& clips, double x) {
    const Clip* nearest = nullptr;
    double nearestDistance = 0;
    for (std::size_t i = clipsStartingBefore(geometry, clips, x - kCutReach); i < clips.size(); ++i) {
        const double startX = geometry.xForFrame(clips[i].startFrame);
        if (startX > x + kCutReach) break;
        if (!isPictureForCut(clips[i])) continue;
        const double distance = std::abs(startX - x);
        if (!nearest || distance < nearestDistance) {
            nearest = &clips[i];
            nearestDistance = distance;
        }
    }
    return nearest;
}

int64_t dropStartFrame(int64_t candidate, const Timeline& timeline) {
    const bool holdsClips =
        std::any_of(timeline.tracks.begin(), timeline.tracks.end(), [](const Track& track) { return !track.clips.empty(); });
    return holdsClips ? std::max<int64_t>(candidate, 0) : 0;
}

int64_t libraryClipFrames(const Timeline& timeline) { return std::max<int64_t>(4 * timeline.fps, 1); }

LaneDropTarget titleLane(LaneDropTarget cursor, const Timeline& timeline, int64_t frame, int64_t length) {
    const auto& tracks = timeline.tracks;
    const auto firstAudio = std::find_if(tracks.begin(), tracks.end(), [](const Track& t) { return t.type == MediaKind::audio; });
    const LaneDropTarget lane = visualDropLane(cursor, tracks, static_cast<int64_t>(tracks.size()),
                                               static_cast<int64_t>(firstAudio - tracks.begin()));
    if (lane.isNewTrack() || lane.index < 0 || lane.index >= static_cast<int64_t>(tracks.size())) return lane;
    const auto& clips = tracks[static_cast<std::size_t>(lane.index)].clips;
    const bool occupied = std::any_of(clips.begin(), clips.end(), [&](const Clip& clip) {
        return clip.startFrame < frame + length && frame < clip.startFrame + clip.durationFrames;
    });
    // A title laid over what the lane shows would hide it; it gets a lane of its own above.
    return occupied ? LaneDropTarget::newTrackAt(lane.index) : lane;
}

std::string trimmed(std::string_view text) {
    const auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && space(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && space(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

std::optional<TimelineLibraryDropTarget> resolve(const TimelineLibraryDragPayload& payload, const Timeline& timeline,
                                                 const TimelineMath& geometry, QPointF point) {
    using P = TimelineLibraryDragPayload;
    using T = TimelineLibraryDropTarget;
    if (std::holds_alternative<P::SolidColorItem>(payload.item))
        return T{T::SolidColorTarget{geometry.dropTargetAt(point.y()), frameUnderPointer(geometry, timeline, point.x())}};
    if (const auto* title = std::get_if<P::TitleItem>(&payload.item)) {
        if (!titlePresetWithID(title->presetId)) return std::nullopt;
        return T{T::TitleTarget{title->presetId, geometry.dropTargetAt(point.y()),
                                frameUnderPointer(geometry, timeline, point.x())}};
    }
    if (std::holds_alternative<P::TransitionItem>(payload.item)) {
        const auto row = libraryDropTrackClips(geometry, timeline, point.y());
        if (!row) return std::nullopt;
        const Clip* incoming = nearestCutClip(geometry, *row->clips, point.x());
        if (!incoming) return std::nullopt;
        return T{T::TransitionTarget{incoming->id, static_cast<int64_t>(row->trackIndex), incoming->startFrame}};
    }
    const auto& effect = std::get<P::EffectItem>(payload.item);
    if (!EffectRule::find(effect.effectId)) return std::nullopt;
    const auto row = libraryDropTrackClips(geometry, timeline, point.y());
    if (!row) return std::nullopt;
    const std::size_t count = clipsStartingAtOrBefore(geometry, *row->clips, point.x());
    if (count == 0) return std::nullopt;
    const Clip& candidate = (*row->clips)[count - 1];
    if (candidate.mediaType == MediaKind::audio || candidate.mediaType == MediaKind::text) return std::nullopt;
    if (!geometry.clipRect(candidate, static_cast<int64_t>(row->trackIndex)).contains(point)) return std::nullopt;
    return T{T::EffectTarget{candidate.id, static_cast<int64_t>(row->trackIndex)}};
}

}  // namespace TimelineLibraryDrop

bool TimelineLibraryDropSession::update(const TimelineLibraryDragPayload& newPayload,
                                        const std::optional<TimelineLibraryDropTarget>& newTarget) {
    if (payload && *payload == newPayload && target == newTarget) return false;
    payload = newPayload;
    target = newTarget;
    return true;
}

bool TimelineLibraryDropSession::clear() {
    if (!payload && !target) return false;
    payload.reset();
    target.reset();
    return true;
}

}  // namespace klavora::editor
