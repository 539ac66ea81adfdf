#include "KlavoraEditor/engine/interchange/PremiereXML.h"

#include "KlavoraEditor/core/foundation/Utf8.h"
#include "KlavoraEditor/core/model/ClipAnimation.h"
#include "KlavoraEditor/core/model/KeyframeSampling.h"
#include "KlavoraEditor/core/model/PlacementAsset.h"
#include "KlavoraEditor/engine/composer/ColorFromHex.h"
#include "KlavoraEditor/engine/delivery/DeliveryErrors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>

namespace klavora::editor {

namespace {

using Node = InterchangeNode;

Node text(const std::string& tag, const std::string& value) { return Node::text(tag, value); }
Node number(const std::string& tag, int64_t value) { return Node::text(tag, std::to_string(value)); }

Node rateElement(int64_t timebase, bool ntsc) {
    return Node::element("rate", {number("timebase", timebase), text("ntsc", ntsc ? "TRUE" : "FALSE")});
}

int64_t roundedSourceFrames(const Clip& clip) {
    return std::llround(static_cast<double>(clip.durationFrames) * clip.speed);
}

// A "parameter" with its id, name, optional bounds, value and keyframes.
Node parameter(const std::string& id, const std::string& name, std::optional<std::pair<std::string, std::string>> bounds, Node value,
               std::vector<Node> keyframes = {}) {
    std::vector<Node> body = {text("parameterid", id), text("name", name)};
    if (bounds) {
        body.push_back(text("valuemin", bounds->first));
        body.push_back(text("valuemax", bounds->second));
    }
    body.push_back(std::move(value));
    for (auto& keyframe : keyframes) body.push_back(std::move(keyframe));
    return Node::element("parameter", std::move(body));
}

Node keyframe(int64_t when, Node value) { return Node::element("keyframe", {number("when", when), std::move(value)}); }

Node effectFilter(std::vector<Node> effectBody) { return Node::element("filter", {Node::element("effect", std::move(effectBody))}); }

}  // namespace

PremiereDocument::PremiereDocument(Timeline timeline, AssetResolver resolver, TimelineLookup resolveTimeline,
                                   std::map<std::string, EmbeddedTimecode> startFrameCache)
    : timeline_(std::move(timeline)),
      resolver_(std::move(resolver)),
      resolveTimeline_(resolveTimeline ? std::move(resolveTimeline) : TimelineLookup([](const std::string&) { return std::optional<Timeline>(); })),
      startFrameCache_(std::move(startFrameCache)) {
    fps_ = timeline_.fps < 1 ? 1 : timeline_.fps;
    seqWidth_ = timeline_.width;
    seqHeight_ = timeline_.height;
    canvasWidth_ = timeline_.width;
}

std::pair<int64_t, bool> PremiereDocument::rateFor(double fps) {
    int64_t timebase = std::llround(fps);
    if (timebase < 2) timebase = 1;
    const double base = static_cast<double>(timebase);
    return {timebase, std::abs(fps - base * 1000 / 1001) < std::abs(fps - base)};
}

std::string PremiereDocument::xmlTimecodeString(int64_t frame, int64_t timebase, bool dropFrame) {
    if (timebase < 1) return "00:00:00:00";
    const char separator = dropFrame ? ';' : ':';
    if (dropFrame) {
        const int64_t drop = std::llround(static_cast<double>(timebase) * 0.066666);
        const int64_t tenMinutes = timebase * 600 - 9 * drop;
        if (tenMinutes > 0) {
            const int64_t tens = frame / tenMinutes;
            const int64_t rest = frame % tenMinutes;
            frame += 9 * drop * tens;
            if (rest > drop && timebase * 60 - drop > 0) frame += drop * ((rest - drop) / (timebase * 60 - drop));
        }
    }
    const long long hours = frame / (timebase * 3600);
    const long long minutes = (frame / (timebase * 60)) % 60;
    const long long seconds = (frame / timebase) % 60;
    const long long frames = frame % timebase;
    char out[96];
    std::snprintf(out, sizeof out, "%02lld%c%02lld%c%02lld%c%02lld", hours, separator, minutes, separator, seconds, separator, frames);
    return out;
}

Node PremiereDocument::rate() const { return rateElement(fps_, false); }

std::string PremiereDocument::newSequenceID(const std::string& timelineId) {
    const std::string id = "sequence-" + std::to_string(sequenceIdByTimeline_.size() + 1);
    sequenceIdByTimeline_[timelineId] = id;
    return id;
}

std::string PremiereDocument::render() {
    sequenceIdByTimeline_[timeline_.id] = "sequence-1";
    definedSequences_.insert(timeline_.id);
    Node root = Node::element("xmeml", {sequenceElement("sequence-1", timeline_)}, {{"version", "4"}});
    std::string out;
    out.reserve(16384);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n";
    appendXML(root, 0, out);
    return out;
}

std::vector<Clip> PremiereDocument::selectClips(const Track& track) const {
    std::vector<Clip> selected;
    for (const auto& clip : track.clips) {
        if (clip.mediaType == MediaKind::retiredAnimation) continue;
        bool keep = false;
        if (clip.solidColorHex) {
            keep = colorFromHex(*clip.solidColorHex).has_value();
        } else if (clip.sourceClipType == MediaKind::sequence) {
            const auto nested = resolveTimeline_(clip.mediaRef);
            keep = clip.trimStartFrame < (nested ? timelineEndFrame(nested->tracks) : 0);
        } else {
            keep = resolver_.existingAssetEntryFileURL(clip.mediaRef).has_value();
        }
        if (keep) selected.push_back(clip);
    }
    std::stable_sort(selected.begin(), selected.end(), [](const Clip& a, const Clip& b) { return a.startFrame < b.startFrame; });
    return selected;
}

Node PremiereDocument::sequenceElement(const std::string& id, const Timeline& timeline) {
    auto savedSlots = std::move(slotByClip_);
    auto savedGroups = std::move(clipsByLinkGroup_);
    const int64_t savedCanvas = canvasWidth_;
    slotByClip_.clear();
    clipsByLinkGroup_.clear();
    canvasWidth_ = timeline.width;

    std::vector<Lane> video, audio;
    for (const auto& track : timeline.tracks) {
        const bool isAudio = track.type == MediaKind::audio;
        (isAudio ? audio : video).push_back({&track, selectClips(track), isAudio});
    }
    for (const auto* lanes : {&video, &audio}) {
        int64_t trackIndex = 0;
        for (const auto& lane : *lanes) {
            ++trackIndex;
            int64_t clipIndex = 0;
            for (const auto& clip : lane.clips) slotByClip_[clip.id] = {trackIndex, ++clipIndex, lane.isAudio};
        }
    }
    for (const auto& track : timeline.tracks)
        for (const auto& clip : track.clips)
            if (clip.linkGroupId) clipsByLinkGroup_[*clip.linkGroupId].push_back(clip);

    std::vector<Node> videoBody = {Node::element(
        "format", {Node::element("samplecharacteristics", {number("width", timeline.width), number("height", timeline.height),
                                                           text("anamorphic", "FALSE"), text("pixelaspectratio", "square"),
                                                           text("fielddominance", "none"), rate()})})};
    for (const auto& lane : video) videoBody.push_back(trackElement(lane));
    std::vector<Node> audioBody = {
        number("numOutputChannels", 2),
        Node::element("format", {Node::element("samplecharacteristics", {number("samplerate", 48000), number("depth", 16)})}),
        Node::element("outputs", {Node::element("group", {number("index", 1), number("numchannels", 2), number("downmix", 0),
                                                          Node::element("channel", {number("index", 1)}),
                                                          Node::element("channel", {number("index", 2)})})})};
    for (const auto& lane : audio) audioBody.push_back(trackElement(lane));

    Node sequence = Node::element(
        "sequence",
        {text("name", timeline.name), number("duration", timelineEndFrame(timeline.tracks)), rate(),
         Node::element("timecode", {rate(), text("string", "00:00:00:00"), number("frame", 0), text("source", "source"),
                                    text("displayformat", "NDF")}),
         Node::element("media", {Node::element("video", std::move(videoBody)), Node::element("audio", std::move(audioBody))})},
        {{"id", id}});
    slotByClip_ = std::move(savedSlots);
    clipsByLinkGroup_ = std::move(savedGroups);
    canvasWidth_ = savedCanvas;
    return sequence;
}

Node PremiereDocument::trackElement(const Lane& lane) {
    const bool enabled = lane.isAudio ? !lane.track->muted : !lane.track->hidden;
    std::vector<Node> body = {text("enabled", enabled ? "TRUE" : "FALSE"), text("locked", "FALSE")};
    for (const auto& clip : lane.clips) {
        auto fade = [&](bool before) -> std::optional<Node> {
            const int64_t length = before ? clip.fadeInFrames : clip.fadeOutFrames;
            if (length < 1) return std::nullopt;
            const int64_t start = before ? clip.startFrame : clip.startFrame + clip.durationFrames - length;
            const int64_t end = before ? clip.startFrame + length : clip.startFrame + clip.durationFrames;
            std::vector<Node> item = {number("start", start), number("end", end), text("alignment", before ? "start-black" : "end-black")};
            if (!lane.isAudio) item.push_back(number("cutPointTicks", (254016000000LL / fps_) * (before ? 0 : length)));
            item.push_back(rate());
            if (lane.isAudio) {
                item.push_back(Node::element("effect", {text("name", "Cross Fade ( 0dB)"), text("effectid", "KGAudioTransCrossFade0dB"),
                                                        text("effecttype", "transition"), text("mediatype", "audio")}));
            } else {
                item.push_back(Node::element(
                    "effect", {text("name", "Cross Dissolve"), text("effectid", "Cross Dissolve"), text("effectcategory", "Dissolve"),
                               text("effecttype", "transition"), text("mediatype", "video"), text("wipecode", "0"),
                               text("wipeaccuracy", "100"), text("startratio", "0"), text("endratio", "1"), text("reverse", "FALSE")}));
            }
            return Node::element("transitionitem", std::move(item));
        };
        if (auto in = fade(true)) body.push_back(std::move(*in));
        if (!lane.isAudio && clip.solidColorHex) {
            body.push_back(generatorItem(clip));
        } else if (clip.sourceClipType == MediaKind::sequence) {
            body.push_back(nestedClipItem(clip, lane.isAudio));
        } else {
            body.push_back(clipItem(clip, lane.isAudio));
        }
        if (auto out = fade(false)) body.push_back(std::move(*out));
    }
    return Node::element("track", std::move(body));
}

std::string PremiereDocument::masterClipID(const Clip& clip, bool isAudio) const {
    if (clip.linkGroupId) return "masterclip-" + *clip.linkGroupId;
    return "masterclip-" + clip.id + "-" + (isAudio ? "audio" : "video");
}

std::vector<Node> PremiereDocument::linkElements(const Clip& clip) const {
    std::vector<Node> links;
    if (!clip.linkGroupId) return links;
    const auto group = clipsByLinkGroup_.find(*clip.linkGroupId);
    if (group == clipsByLinkGroup_.end() || group->second.size() < 2) return links;
    for (const auto& member : group->second) {
        const auto slot = slotByClip_.find(member.id);
        if (slot == slotByClip_.end()) continue;
        links.push_back(Node::element("link", {text("linkclipref", "clipitem-" + member.id),
                                               text("mediatype", slot->second.isAudio ? "audio" : "video"),
                                               number("trackindex", slot->second.trackIndex),
                                               number("clipindex", slot->second.clipIndex)}));
    }
    return links;
}

Node PremiereDocument::clipItem(const Clip& clip, bool isAudio) {
    const AssetManifestEntry* entry = resolver_.manifestEntry(clip.mediaRef);
    const int64_t duration = entry ? std::max<int64_t>(framesForSeconds(static_cast<double>(fps_), entry->duration), 0)
                                   : roundedSourceFrames(clip) + clip.trimStartFrame + clip.trimEndFrame;
    std::vector<Node> body = {text("masterclipid", masterClipID(clip, isAudio)),
                              text("name", entry ? entry->name : "Offline"),
                              text("enabled", "TRUE"),
                              number("duration", duration),
                              rate(),
                              number("start", clip.startFrame),
                              number("end", clip.startFrame + clip.durationFrames),
                              number("in", clip.trimStartFrame),
                              number("out", clip.trimStartFrame + roundedSourceFrames(clip)),
                              fileElement(clip.mediaRef, isAudio)};
    if (clip.speed != 1) {
        body.push_back(effectFilter({text("name", "Time Remap"), text("effectid", "timeremap"), text("effecttype", "motion"),
                                     text("mediatype", isAudio ? "audio" : "video"),
                                     parameter("variablespeed", "variablespeed", std::make_pair("0", "1"), text("value", "0")),
                                     parameter("speed", "speed", std::make_pair("-100000", "100000"), text("value", fixedText(clip.speed * 100, 4))),
                                     parameter("reverse", "reverse", std::nullopt, text("value", "FALSE")),
                                     parameter("frameblending", "frameblending", std::nullopt, text("value", "FALSE"))}));
    }
    for (auto& filter : filters(clip, isAudio)) body.push_back(std::move(filter));
    for (auto& link : linkElements(clip)) body.push_back(std::move(link));
    return Node::element("clipitem", std::move(body), {{"id", "clipitem-" + clip.id}});
}

Node PremiereDocument::nestedClipItem(const Clip& clip, bool isAudio) {
    const Timeline nested = resolveTimeline_(clip.mediaRef).value_or(Timeline());
    const int64_t end = timelineEndFrame(nested.tracks);
    const int64_t in = clip.trimStartFrame;
    const int64_t out = std::min(end, clip.trimStartFrame + clip.durationFrames);
    std::string id;
    if (const auto found = sequenceIdByTimeline_.find(clip.mediaRef); found != sequenceIdByTimeline_.end()) {
        id = found->second;
    } else {
        id = newSequenceID(clip.mediaRef);
    }
    Node sequence = definedSequences_.insert(clip.mediaRef).second ? sequenceElement(id, nested)
                                                                   : Node::element("sequence", {}, {{"id", id}});
    std::vector<Node> body = {text("masterclipid", masterClipID(clip, isAudio)),
                              text("name", nested.name),
                              text("enabled", "TRUE"),
                              number("duration", end),
                              rate(),
                              number("start", clip.startFrame),
                              number("end", clip.startFrame + (out - in)),
                              number("in", in),
                              number("out", out),
                              std::move(sequence)};
    for (auto& filter : filters(clip, isAudio)) body.push_back(std::move(filter));
    for (auto& link : linkElements(clip)) body.push_back(std::move(link));
    return Node::element("clipitem", std::move(body), {{"id", "clipitem-" + clip.id}});
}

Node PremiereDocument::generatorItem(const Clip& clip) {
    const auto colour = colorFromHex(*clip.solidColorHex);
    auto channel = [](double value) { return std::to_string(std::llround(value * 255)); };
    Node value = Node::element("value", {text("alpha", colour ? channel(colour->alpha) : "255"),
                                         text("red", colour ? channel(colour->red) : "0"),
                                         text("green", colour ? channel(colour->green) : "0"),
                                         text("blue", colour ? channel(colour->blue) : "0")});
    std::vector<Node> body = {text("name", clip.solidColorName.value_or("Solid Color")),
                              text("enabled", "TRUE"),
                              number("duration", clip.durationFrames),
                              rate(),
                              number("start", clip.startFrame),
                              number("end", clip.startFrame + clip.durationFrames),
                              number("in", 0),
                              number("out", clip.durationFrames),
                              Node::element("effect", {text("name", "Color"), text("effectid", "Color"), text("effectcategory", "Matte"),
                                                       text("effecttype", "generator"), text("mediatype", "video"),
                                                       Node::element("parameter", {text("parameterid", "fillcolor"), text("name", "Color"),
                                                                                   std::move(value)})})};
    for (auto& filter : videoFilters(clip)) body.push_back(std::move(filter));
    return Node::element("generatoritem", std::move(body), {{"id", "generatoritem-" + clip.id}});
}

Node PremiereDocument::fileElement(const std::string& mediaRef, bool isAudio) {
    const std::string id = "file-" + mediaRef + "-" + (isAudio ? "audio" : "video");
    if (!definedFiles_.insert({mediaRef, isAudio}).second) return Node::element("file", {}, {{"id", id}});
    const AssetManifestEntry* entry = resolver_.manifestEntry(mediaRef);
    const auto url = resolver_.existingAssetEntryFileURL(mediaRef);
    std::string pathurl = "media/" + mediaRef;
    if (url) {
        pathurl = fileURLString(*url);
        for (std::size_t at = pathurl.find("file://"); at != std::string::npos; at = pathurl.find("file://", at + 18))
            pathurl.replace(at, 7, "file://localhost//");
    }
    const auto [timebase, ntsc] = rateFor(entry && entry->sourceFPS ? *entry->sourceFPS : static_cast<double>(fps_));
    const bool image = entry && entry->type == MediaKind::image;
    int64_t duration = 0;
    if (entry) duration = image ? 1 : std::max<int64_t>(framesForSeconds(static_cast<double>(fps_), entry->duration), 0);
    int64_t start = 0, quanta = timebase;
    bool dropFrame = ntsc && timebase % 30 == 0;
    if (const auto found = startFrameCache_.find(mediaRef); found != startFrameCache_.end()) {
        start = found->second.frame;
        quanta = found->second.quanta;
        dropFrame = found->second.dropFrame;
    }
    Node timecode = Node::element("timecode", {rateElement(quanta, dropFrame || ntsc), text("string", xmlTimecodeString(start, quanta, dropFrame)),
                                               number("frame", start), text("displayformat", dropFrame ? "DF" : "NDF")});
    Node media;
    if (isAudio) {
        media = Node::element("audio", {Node::element("samplecharacteristics", {number("samplerate", 48000), number("depth", 16)}),
                                        number("channelcount", 2)});
    } else {
        std::vector<Node> videoBody;
        if (image) videoBody.push_back(number("duration", 1));
        videoBody.push_back(Node::element(
            "samplecharacteristics",
            {number("width", entry && entry->sourceWidth ? *entry->sourceWidth : seqWidth_),
             number("height", entry && entry->sourceHeight ? *entry->sourceHeight : seqHeight_), text("anamorphic", "FALSE"),
             text("pixelaspectratio", "square"), text("fielddominance", "none"), rateElement(timebase, ntsc)}));
        media = Node::element("video", std::move(videoBody));
    }
    return Node::element("file",
                         {text("name", url ? url->filename().string() : entry ? entry->name : mediaRef), text("pathurl", pathurl),
                          rateElement(timebase, ntsc), number("duration", duration), std::move(timecode),
                          Node::element("media", {std::move(media)})},
                         {{"id", id}});
}

std::vector<Node> PremiereDocument::filters(const Clip& clip, bool isAudio) const {
    if (!isAudio) return videoFilters(clip);
    // Audio levels: the clip's gain, or its level keys, as linear levels.
    std::vector<Node> keyframes;
    std::optional<double> first;
    if (clip.volumeTrack && !clip.volumeTrack->keyframes.empty()) {
        for (const auto& key : clip.volumeTrack->keyframes) {
            const double db = clip.audioEnvelopeVersion == 1 ? keyframeInterpolate(key.frame, *clip.volumeTrack, 0)
                                                             : sampleKeyframedScalar(key.frame, *clip.volumeTrack, 0);
            const double gain = db <= -60 ? 0 : std::pow(10.0, std::min(db, 15.0) / 20);
            const double level = std::clamp(gain * clip.volume, 0.0, 3.98);
            if (!first) first = level;
            keyframes.push_back(keyframe(key.frame, text("value", fixedText(level, 4))));
        }
    } else if (clip.volume != 1) {
        first = std::clamp(clip.volume, 0.0, 3.98);
    }
    if (!first) return {};
    return {effectFilter({text("name", "Audio Levels"), text("effectid", "audiolevels"), text("effecttype", "audio"),
                          text("mediatype", "audio"),
                          parameter("level", "Level", std::make_pair("0", "3.98107"), text("value", fixedText(*first, 4)), std::move(keyframes))})};
}

double PremiereDocument::scalePercent(const Clip& clip, double width) const {
    const AssetManifestEntry* entry = resolver_.manifestEntry(clip.mediaRef);
    if (!entry || !entry->sourceWidth || *entry->sourceWidth < 1) return width * 100;
    return width * (static_cast<double>(canvasWidth_) / static_cast<double>(*entry->sourceWidth)) * 100;
}

std::vector<Node> PremiereDocument::videoFilters(const Clip& clip) const {
    std::vector<Node> filters;
    const Transform& t = clip.transform;
    const bool animated = (clip.positionTrack && !clip.positionTrack->empty()) || (clip.scaleTrack && !clip.scaleTrack->empty()) ||
                          (clip.rotationTrack && !clip.rotationTrack->empty());
    auto centre = [](double horiz, double vert) {
        return Node::element("value", {text("horiz", fixedText(horiz, 5)), text("vert", fixedText(vert, 5))});
    };
    const std::vector<Node> motionHead = {text("name", "Basic Motion"), text("effectid", "basic"), text("effecttype", "motion"),
                                          text("mediatype", "video")};
    if (!animated) {
        const double s = scalePercent(clip, t.width), r = t.rotation, cx = t.centerX - 0.5, cy = t.centerY - 0.5;
        std::vector<Node> effect = motionHead;
        if (std::abs(s - 100) > 0.1)
            effect.push_back(parameter("scale", "Scale", std::make_pair("0", "1000"), text("value", fixedText(s, 2))));
        if (std::abs(r) > 0.05)
            effect.push_back(parameter("rotation", "Rotation", std::make_pair("-100000", "100000"), text("value", fixedText(-r, 2))));
        if (std::max(std::abs(cx), std::abs(cy)) > 0.001) effect.push_back(parameter("center", "Center", std::nullopt, centre(cx, cy)));
        if (effect.size() > motionHead.size()) filters.push_back(effectFilter(std::move(effect)));
    } else {
        std::set<int64_t> frames;
        for (const auto* series : {clip.positionTrack ? &*clip.positionTrack : nullptr, clip.scaleTrack ? &*clip.scaleTrack : nullptr})
            if (series)
                for (const auto& key : series->keyframes) frames.insert(key.frame);
        if (clip.rotationTrack)
            for (const auto& key : clip.rotationTrack->keyframes) frames.insert(key.frame);
        std::vector<Node> scales, rotations, centres;
        std::optional<Node> firstScale, firstRotation, firstCentre;
        for (const int64_t k : frames) {
            const AxisPair size = clip.scaleTrack ? sampleKeyframedPair(k, *clip.scaleTrack, {t.width, t.height}) : AxisPair{t.width, t.height};
            const double rotation = -(clip.rotationTrack ? sampleKeyframedScalar(k, *clip.rotationTrack, t.rotation) : t.rotation);
            const AxisPair corner = clip.positionTrack && !clip.positionTrack->empty()
                                        ? sampleKeyframedPair(k, *clip.positionTrack, {t.centerX - size.a / 2, t.centerY - size.b / 2})
                                        : AxisPair{t.centerX - size.a / 2, t.centerY - size.b / 2};
            Node scaleValue = text("value", fixedText(scalePercent(clip, size.a), 2));
            Node rotationValue = text("value", fixedText(rotation, 2));
            Node centreValue = centre(corner.a + size.a / 2 - 0.5, corner.b + size.b / 2 - 0.5);
            if (!firstScale) {
                firstScale = scaleValue;
                firstRotation = rotationValue;
                firstCentre = centreValue;
            }
            scales.push_back(keyframe(k, std::move(scaleValue)));
            rotations.push_back(keyframe(k, std::move(rotationValue)));
            centres.push_back(keyframe(k, std::move(centreValue)));
        }
        std::vector<Node> effect = motionHead;
        effect.push_back(parameter("scale", "Scale", std::make_pair("0", "1000"), *firstScale, std::move(scales)));
        effect.push_back(parameter("rotation", "Rotation", std::make_pair("-100000", "100000"), *firstRotation, std::move(rotations)));
        effect.push_back(parameter("center", "Center", std::nullopt, *firstCentre, std::move(centres)));
        filters.push_back(effectFilter(std::move(effect)));
    }

    const bool cropKeys = clip.cropTrack && !clip.cropTrack->empty();
    if (cropKeys || !clip.crop.isIdentity()) {
        std::vector<Node> effect = {text("name", "Crop"), text("effectid", "crop"), text("effectcategory", "motion"),
                                    text("effecttype", "motion"), text("mediatype", "video")};
        const std::pair<const char*, double Crop::*> edges[] = {
            {"left", &Crop::left}, {"right", &Crop::right}, {"top", &Crop::top}, {"bottom", &Crop::bottom}};
        for (const auto& [name, member] : edges) {
            std::vector<Node> keys;
            std::optional<std::string> first;
            if (cropKeys) {
                for (const auto& key : clip.cropTrack->keyframes) {
                    const std::string value = fixedText(sampleKeyframedQuad(key.frame, *clip.cropTrack, clip.crop).*member * 100, 2);
                    if (!first) first = value;
                    keys.push_back(keyframe(key.frame, text("value", value)));
                }
            }
            effect.push_back(parameter(name, name, std::make_pair("0", "100"), text("value", first.value_or(fixedText(clip.crop.*member * 100, 2))),
                                       std::move(keys)));
        }
        filters.push_back(effectFilter(std::move(effect)));
    }

    const bool opacityKeys = clip.opacityTrack && !clip.opacityTrack->empty();
    if (opacityKeys || clip.opacity != 1) {
        std::vector<Node> keys;
        std::optional<std::string> first;
        if (opacityKeys) {
            for (const auto& key : clip.opacityTrack->keyframes) {
                const std::string value = fixedText(sampleKeyframedScalar(key.frame, *clip.opacityTrack, clip.opacity) * 100, 1);
                if (!first) first = value;
                keys.push_back(keyframe(key.frame, text("value", value)));
            }
        }
        filters.push_back(effectFilter({text("name", "Opacity"), text("effectid", "opacity"), text("effecttype", "motion"),
                                        text("mediatype", "video"),
                                        parameter("opacity", "Opacity", std::make_pair("0", "100"),
                                                  text("value", first.value_or(fixedText(clip.opacity * 100, 1))), std::move(keys))}));
    }
    return filters;
}

void writePremiereXML(const Timeline& timeline, const AssetResolver& resolver, const TimelineLookup& resolveTimeline,
                      const std::filesystem::path& url, const TimecodeReader& readTimecode) {
    logSpeedRampCollapse({timeline}, "Premiere XML");
    PremiereDocument document(timeline, resolver, resolveTimeline,
                              readEmbeddedTimecodes(collectMediaRefs(timeline, resolveTimeline), resolver.fileURLs(), readTimecode));
    writeDocumentText(document.render(), url);
}

}  // namespace klavora::editor
