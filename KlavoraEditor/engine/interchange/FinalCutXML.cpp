#include "KlavoraEditor/engine/interchange/FinalCutXML.h"

#include "KlavoraEditor/core/foundation/Utf8.h"
#include "KlavoraEditor/core/model/KeyframeSampling.h"
#include "KlavoraEditor/engine/composer/ColorFromHex.h"
#include "KlavoraEditor/engine/delivery/DeliveryErrors.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <limits>
#include <numeric>

namespace klavora::editor {

namespace {

using Node = InterchangeNode;
using Attributes = std::vector<std::pair<std::string, std::string>>;

int64_t framesForSecondsTruncated(int64_t fps, double seconds) {
    const double product = static_cast<double>(fps) * seconds;
    if (std::isnan(product)) return 0;
    if (product >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (product <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::trunc(product));
}

bool hasKeys(const auto& series) { return series && !series->keyframes.empty(); }

// The style fields the writer reads, with the default title style where a field is missing.
struct StyleFields {
    std::string fontName = "Helvetica-Bold";
    double fontSize = 96;
    double fontScale = 1;
    bool isBold = true;
    bool isItalic = false;
    std::array<double, 4> color = {1, 1, 1, 1};
    std::string alignment = "center";
    bool borderEnabled = false;
    std::array<double, 4> borderColor = {0, 0, 0, 1};
    std::optional<int64_t> fontWeight;
    std::optional<double> borderWidth;
    std::string textCase = "none";

    static StyleFields of(const std::optional<nlohmann::json>& style) {
        StyleFields fields;
        if (!style || !style->is_object()) return fields;
        const nlohmann::json& s = *style;
        auto number = [&](const nlohmann::json& object, const char* key, double fallback) {
            const auto found = object.find(key);
            return found != object.end() && found->is_number() ? found->get<double>() : fallback;
        };
        auto rgba = [&](const nlohmann::json& object, std::array<double, 4> fallback) {
            if (!object.is_object()) return fallback;
            return std::array<double, 4>{number(object, "r", fallback[0]), number(object, "g", fallback[1]),
                                         number(object, "b", fallback[2]), number(object, "a", fallback[3])};
        };
        if (const auto v = s.find("fontName"); v != s.end() && v->is_string()) fields.fontName = v->get<std::string>();
        fields.fontSize = number(s, "fontSize", 96);
        fields.fontScale = number(s, "fontScale", 1);
        fields.isBold = s.value("isBold", false);
        fields.isItalic = s.value("isItalic", false);
        if (const auto v = s.find("color"); v != s.end()) fields.color = rgba(*v, fields.color);
        if (const auto v = s.find("alignment"); v != s.end() && v->is_string()) fields.alignment = v->get<std::string>();
        if (const auto v = s.find("border"); v != s.end() && v->is_object()) {
            fields.borderEnabled = v->value("enabled", false);
            if (const auto c = v->find("color"); c != v->end()) fields.borderColor = rgba(*c, fields.borderColor);
        }
        if (const auto v = s.find("fontWeight"); v != s.end() && v->is_number()) fields.fontWeight = v->get<int64_t>();
        if (const auto v = s.find("borderWidth"); v != s.end() && v->is_number()) fields.borderWidth = v->get<double>();
        if (const auto v = s.find("textCase"); v != s.end() && v->is_string()) fields.textCase = v->get<std::string>();
        return fields;
    }
};

std::string rgbaText(const std::array<double, 4>& c) {
    return FinalCutDocument::numberText(c[0]) + " " + FinalCutDocument::numberText(c[1]) + " " + FinalCutDocument::numberText(c[2]) +
           " " + FinalCutDocument::numberText(c[3]);
}

// The first character of each word upper-cased; a word starts after anything but a letter, a number
// or an apostrophe.
std::string capitalizeWords(const std::string& text) {
    const QString in = QString::fromStdString(text);
    QString out;
    bool start = true;
    for (const QChar c : in) {
        out += start && c.isLetter() ? c.toUpper() : c;
        start = !(c.isLetterOrNumber() || c == QChar(0x27) || c == QChar(0x2019));
    }
    return out.toStdString();
}

bool equalCurves(const std::optional<SpeedCurve>& a, const std::optional<SpeedCurve>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->points == b->points && a->presetId == b->presetId);
}

}  // namespace

FinalCutDocument::FinalCutDocument(Timeline timeline, AssetResolver resolver, TimelineLookup resolveTimeline, FCPXMLRevision version,
                                   FCPXMLImporter target, std::map<std::string, EmbeddedTimecode> startTimecodes)
    : timeline_(std::move(timeline)),
      resolver_(std::move(resolver)),
      resolveTimeline_(resolveTimeline ? std::move(resolveTimeline) : TimelineLookup([](const std::string&) { return std::optional<Timeline>(); })),
      version_(version),
      target_(target),
      startTimecodes_(std::move(startTimecodes)) {
    fps_ = std::max<int64_t>(timeline_.fps, 1);
    seqWidth_ = std::max<int64_t>(timeline_.width, 1);
    seqHeight_ = std::max<int64_t>(timeline_.height, 1);
}

std::string FinalCutDocument::timeText(int64_t n, int64_t d) {
    if (n == 0) return "0s";
    const int64_t g = std::max<int64_t>(std::gcd(n < 0 ? -n : n, d), 1);
    if (d / g == 1) return std::to_string(n / g) + "s";
    return std::to_string(n / g) + "/" + std::to_string(d / g) + "s";
}

std::string FinalCutDocument::frameDurationText(double rate) {
    const int64_t b = std::max<int64_t>(std::llround(rate), 1);
    if (std::abs(rate - b * 1000.0 / 1001) < std::abs(rate - static_cast<double>(b))) return "1001/" + std::to_string(b * 1000) + "s";
    return "1/" + std::to_string(b) + "s";
}

std::string FinalCutDocument::rateSuffix(double rate) {
    const int64_t b = std::max<int64_t>(std::llround(rate), 1);
    const double ntsc = b * 1000.0 / 1001;
    if (std::abs(rate - ntsc) < std::abs(rate - static_cast<double>(b))) {
        const int64_t n = std::llround(ntsc * 100);
        char text[32];
        std::snprintf(text, sizeof text, "%lld%02lld", static_cast<long long>(n / 100), static_cast<long long>(n % 100));
        return text;
    }
    return std::to_string(b);
}

std::optional<std::string> FinalCutDocument::videoFormatName(int64_t width, int64_t height, double rate) {
    std::string base;
    if (width == 1280 && height == 720) base = "FFVideoFormat720p";
    if (width == 1920 && height == 1080) base = "FFVideoFormat1080p";
    if (width == 3840 && height == 2160) base = "FFVideoFormat3840x2160p";
    if (width == 4096 && height == 2160) base = "FFVideoFormat4096x2160p";
    if (base.empty()) return std::nullopt;
    return base + rateSuffix(rate);
}

std::string FinalCutDocument::numberText(double x) {
    if (!std::isfinite(x)) return "0";
    const double rounded = std::round(x * 10000) / 10000;
    if (rounded == std::floor(rounded) && std::abs(rounded) < 9e15) return std::to_string(static_cast<long long>(rounded));
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", rounded);
    std::string out = text;
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out == "-0" ? "0" : out;
}

std::pair<int64_t, int64_t> FinalCutDocument::rationalApproximation(double x) {
    std::optional<std::pair<int64_t, int64_t>> best;
    double bestError = 0;
    for (int64_t d = 1; d <= 1000; ++d) {
        const int64_t n = std::llround(x * static_cast<double>(d));
        if (n <= 0) continue;
        const double error = std::abs(static_cast<double>(n) / static_cast<double>(d) - x);
        if (!best || error < bestError) {
            best = {n, d};
            bestError = error;
            if (error == 0) break;
        }
    }
    return best.value_or(std::make_pair<int64_t, int64_t>(1, 1));
}

std::pair<std::string, std::string> FinalCutDocument::resolveFont(const std::optional<nlohmann::json>& style) {
    const StyleFields fields = StyleFields::of(style);
    std::string family = fields.fontName;
    for (std::size_t start = 0; start <= fields.fontName.size();) {
        const std::size_t hyphen = std::min(fields.fontName.find('-', start), fields.fontName.size());
        const std::string piece = fields.fontName.substr(start, hyphen - start);
        if (!piece.empty()) {
            family = piece;
            break;
        }
        start = hyphen + 1;
    }
    std::string face;
    if (!fields.fontWeight) {
        face = fields.isBold ? (fields.isItalic ? "Bold Italic" : "Bold") : (fields.isItalic ? "Italic" : "Regular");
    } else {
        static const std::pair<int64_t, const char*> weights[] = {{100, "Thin"},   {200, "Extra Light"}, {300, "Light"},
                                                                  {400, "Regular"}, {500, "Medium"},     {600, "Semibold"},
                                                                  {700, "Bold"},   {800, "Extra Bold"},  {900, "Black"}};
        const char* name = weights[0].second;
        int64_t distance = std::numeric_limits<int64_t>::max();
        for (const auto& [weight, text] : weights) {
            const int64_t d = std::abs(weight - *fields.fontWeight);
            if (d < distance) {
                distance = d;
                name = text;
            }
        }
        face = std::string(name) == "Regular" ? (fields.isItalic ? "Italic" : "Regular")
                                                : std::string(name) + (fields.isItalic ? " Italic" : "");
    }
    return {family, face};
}

void FinalCutDocument::collectNests() {
    std::deque<std::pair<Timeline, int>> work = {{timeline_, 0}};
    std::set<std::string> visited = {timeline_.id};
    std::vector<Timeline> found;
    while (!work.empty()) {
        auto [current, depth] = std::move(work.front());
        work.pop_front();
        if (depth > 7) continue;
        for (const auto& track : current.tracks)
            for (const auto& clip : track.clips) {
                if (clip.sourceClipType != MediaKind::sequence || !visited.insert(clip.mediaRef).second) continue;
                auto nested = resolveTimeline_(clip.mediaRef);
                if (nested && timelineEndFrame(nested->tracks) >= 1) {
                    found.push_back(*nested);
                    work.emplace_back(*nested, depth + 1);
                }
            }
    }
    for (const auto& nested : found) {
        const std::string id = "nest" + std::to_string(nests_.size() + 1);
        nestIdByTimeline_[nested.id] = id;
        nests_.emplace_back(id, nested);
    }
}

std::vector<FinalCutDocument::LanedClip> FinalCutDocument::lanedClips(const Timeline& timeline) const {
    int64_t pictureTracks = 0;
    for (const auto& track : timeline.tracks)
        if (track.type != MediaKind::audio) ++pictureTracks;
    std::vector<LanedClip> out;
    int64_t audioIndex = 0, pictureIndex = 0;
    for (const auto& track : timeline.tracks) {
        const bool audio = track.type == MediaKind::audio;
        const int64_t lane = audio ? -(++audioIndex) : pictureTracks - pictureIndex++;
        const bool enabled = audio ? !track.muted : !track.hidden;
        std::vector<Clip> passing;
        for (const auto& clip : track.clips) {
            if (clip.durationFrames <= 0) continue;
            bool keep = false;
            if (clip.solidColorHex) {
                keep = colorFromHex(*clip.solidColorHex).has_value();
            } else if (clip.sourceClipType == MediaKind::sequence) {
                keep = nestIdByTimeline_.count(clip.mediaRef) > 0;
            } else if (clip.mediaType == MediaKind::video || clip.mediaType == MediaKind::audio || clip.mediaType == MediaKind::image) {
                keep = resolver_.existingAssetEntryFileURL(clip.mediaRef).has_value();
            } else if (clip.mediaType == MediaKind::text) {
                keep = clip.textContent && !clip.textContent->empty();
            }
            if (keep) passing.push_back(clip);
        }
        std::stable_sort(passing.begin(), passing.end(), [](const Clip& a, const Clip& b) { return a.startFrame < b.startFrame; });
        for (auto& clip : passing) out.push_back({std::move(clip), lane, enabled});
    }
    return out;
}

void FinalCutDocument::collectAssets(const std::vector<LanedClip>& clips) {
    struct Draft {
        std::vector<std::string> mediaRefs;
        bool hasVideo = false;
        bool hasAudio = false;
        int64_t durationFrames = 0;
        AssetManifestEntry entry;
        std::filesystem::path url;
    };
    std::vector<std::string> keys;
    std::map<std::string, Draft> drafts;
    for (const auto& laned : clips) {
        const Clip& clip = laned.clip;
        if (clip.mediaType == MediaKind::text || clip.mediaType == MediaKind::retiredAnimation) continue;
        const AssetManifestEntry* entry = resolver_.manifestEntry(clip.mediaRef);
        const auto url = resolver_.existingAssetEntryFileURL(clip.mediaRef);
        if (!entry || !url) continue;
        std::error_code ec;
        const std::string key = std::filesystem::weakly_canonical(*url, ec).string();
        auto [found, inserted] = drafts.try_emplace(key);
        Draft& draft = found->second;
        if (inserted) {
            keys.push_back(key);
            draft.entry = *entry;
            draft.url = *url;
        }
        if (std::find(draft.mediaRefs.begin(), draft.mediaRefs.end(), clip.mediaRef) == draft.mediaRefs.end())
            draft.mediaRefs.push_back(clip.mediaRef);
        if (clip.mediaType != MediaKind::audio) draft.hasVideo = true;
        if (clip.mediaType == MediaKind::audio || (clip.mediaType == MediaKind::video && draft.entry.hasAudio.value_or(false)))
            draft.hasAudio = true;
        const int64_t used = clip.trimStartFrame + std::llround(clip.speed * static_cast<double>(clip.durationFrames)) + clip.trimEndFrame;
        draft.durationFrames = std::max({draft.durationFrames, std::max(used, framesForSecondsTruncated(fps_, draft.entry.duration)), int64_t(0)});
    }
    for (const auto& key : keys) {
        const Draft& draft = drafts.at(key);
        const std::size_t slot = assets_.size();
        for (const auto& ref : draft.mediaRefs) assetSlotByRef_[ref] = slot;
        SourceAsset asset;
        asset.mediaRef = draft.mediaRefs.front();
        asset.assetId = "asset" + std::to_string(slot + 1);
        if (draft.hasVideo) asset.formatId = "r" + std::to_string(slot + 2);
        if (draft.hasVideo && draft.hasAudio) asset.compoundId = "media" + std::to_string(slot + 1);
        asset.entry = draft.entry;
        asset.url = draft.url;
        asset.durationFrames = draft.durationFrames;
        asset.hasVideo = draft.hasVideo;
        asset.hasAudio = draft.hasAudio;
        for (const auto& ref : draft.mediaRefs) {
            const auto timecode = startTimecodes_.find(ref);
            if (timecode == startTimecodes_.end()) continue;
            asset.startTimecodeFrames = timecodeStartFrames(fps_, timecode->second.frame, timecode->second.quanta);
            break;
        }
        assets_.push_back(std::move(asset));
    }
}

void FinalCutDocument::foldLinkedAudio(const std::vector<LanedClip>& clips) {
    std::map<std::string, std::pair<std::vector<const LanedClip*>, std::vector<const LanedClip*>>> groups;
    for (const auto& laned : clips) {
        if (!laned.clip.linkGroupId) continue;
        auto& [pictures, sounds] = groups[*laned.clip.linkGroupId];
        const MediaKind kind = laned.clip.mediaType;
        if (kind == MediaKind::audio) sounds.push_back(&laned);
        if (kind == MediaKind::video || kind == MediaKind::image || kind == MediaKind::sequence) pictures.push_back(&laned);
    }
    for (const auto& [id, members] : groups) {
        const auto& [pictures, sounds] = members;
        if (pictures.size() != 1 || sounds.size() != 1) continue;
        const LanedClip& picture = *pictures.front();
        const LanedClip& sound = *sounds.front();
        const Clip& p = picture.clip;
        const Clip& s = sound.clip;
        if (p.mediaRef != s.mediaRef || picture.enabled != sound.enabled || p.startFrame != s.startFrame ||
            p.durationFrames != s.durationFrames || p.trimStartFrame != s.trimStartFrame || std::abs(p.speed - s.speed) >= 0.0001 ||
            !equalCurves(p.speedCurve, s.speedCurve))
            continue;
        foldedAudio_[p.id] = s;
        foldedAudioIds_.insert(s.id);
    }
}

void FinalCutDocument::markCompoundsInUse(const std::vector<LanedClip>& clips) {
    for (const auto& laned : clips) {
        if (foldedAudioIds_.count(laned.clip.id)) continue;
        const auto slot = assetSlotByRef_.find(laned.clip.mediaRef);
        if (slot == assetSlotByRef_.end()) continue;
        const auto& compound = assets_[slot->second].compoundId;
        if (compound && !foldedAudio_.count(laned.clip.id)) compoundsInUse_.insert(*compound);
    }
}

std::string FinalCutDocument::render() {
    collectNests();
    const auto mainClips = lanedClips(timeline_);
    auto combined = mainClips;
    for (const auto& [id, nested] : nests_) {
        auto more = lanedClips(nested);
        combined.insert(combined.end(), more.begin(), more.end());
    }
    collectAssets(combined);
    foldLinkedAudio(combined);
    markCompoundsInUse(combined);
    const bool titles = std::any_of(combined.begin(), combined.end(), [](const LanedClip& c) { return c.clip.mediaType == MediaKind::text; });
    const bool solids = std::any_of(combined.begin(), combined.end(), [](const LanedClip& c) { return c.clip.solidColorHex.has_value(); });
    Node resources = resourcesElement(titles, solids);
    Node root = Node::element("fcpxml", {std::move(resources), libraryElement(mainClips)}, {{"version", rawValue(version_)}});
    std::string out;
    out.reserve(16384);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n";
    appendXML(root, 0, out);
    return out;
}

Node FinalCutDocument::resourcesElement(bool titles, bool solids) {
    auto formatNode = [](const std::string& id, const std::string& name, const std::string& duration, int64_t w, int64_t h) {
        return Node::element("format", {},
                             {{"id", id}, {"name", name}, {"frameDuration", duration}, {"width", std::to_string(w)},
                              {"height", std::to_string(h)}, {"colorSpace", "1-1-1 (Rec. 709)"}});
    };
    std::vector<Node> body;
    body.push_back(formatNode(sequenceFormatId_, videoFormatName(seqWidth_, seqHeight_, static_cast<double>(fps_)).value_or("FFVideoFormatRateUndefined"),
                              frameDurationText(static_cast<double>(fps_)), seqWidth_, seqHeight_));
    if (titles)
        body.push_back(Node::element("effect", {},
                                     {{"id", titleEffectId_},
                                      {"name", "Basic Title"},
                                      {"uid", ".../Titles.localized/Bumper:Opener.localized/Basic Title.localized/Basic Title.moti"}}));
    if (solids)
        body.push_back(Node::element("effect", {},
                                     {{"id", solidColorEffectId_},
                                      {"name", "Custom"},
                                      {"uid", ".../Generators.localized/Solids.localized/Custom.localized/Custom.motn"}}));
    for (const auto& asset : assets_) {
        if (!asset.formatId) continue;
        const int64_t w = asset.entry.sourceWidth.value_or(seqWidth_);
        const int64_t h = asset.entry.sourceHeight.value_or(seqHeight_);
        const double r = asset.entry.sourceFPS.value_or(static_cast<double>(fps_));
        const std::string name = videoFormatName(w, h, r).value_or("FFVideoFormat" + std::to_string(w) + "x" + std::to_string(h) + "p" + rateSuffix(r));
        body.push_back(formatNode(*asset.formatId, name, frameDurationText(r), w, h));
    }
    for (const auto& asset : assets_) body.push_back(assetElement(asset));
    for (const auto& asset : assets_)
        if (asset.compoundId && compoundsInUse_.count(*asset.compoundId)) body.push_back(compoundMediaElement(asset));
    for (const auto& [id, nested] : nests_) {
        if (nested.width == seqWidth_ && nested.height == seqHeight_) continue;
        body.push_back(formatNode(id + "Format",
                                  videoFormatName(nested.width, nested.height, static_cast<double>(fps_)).value_or("FFVideoFormatRateUndefined"),
                                  frameDurationText(static_cast<double>(fps_)), nested.width, nested.height));
    }
    for (const auto& [id, nested] : nests_) body.push_back(nestMediaElement(id, nested));
    return Node::element("resources", std::move(body));
}

std::string FinalCutDocument::mediaSource(const SourceAsset& asset) const {
    std::string out;
    for (const char c : fileURLString(asset.url)) {
        if (std::string_view("'!$&()*+,;=").find(c) != std::string_view::npos) {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

Node FinalCutDocument::assetElement(const SourceAsset& asset) const {
    Attributes attributes = {{"id", asset.assetId},
                             {"name", asset.url.filename().string()},
                             {"start", timeText(asset.startTimecodeFrames, fps_)},
                             {"duration", timeText(asset.durationFrames, fps_)}};
    if (asset.hasVideo) {
        attributes.push_back({"hasVideo", "1"});
        attributes.push_back({"videoSources", "1"});
        if (asset.formatId) attributes.push_back({"format", *asset.formatId});
    }
    if (asset.hasAudio) {
        attributes.insert(attributes.end(), {{"hasAudio", "1"}, {"audioSources", "1"}, {"audioChannels", "2"}, {"audioRate", "48000"}});
    }
    return Node::element("asset", {Node::element("media-rep", {}, {{"kind", "original-media"}, {"src", mediaSource(asset)}})},
                         std::move(attributes));
}

Node FinalCutDocument::compoundMediaElement(const SourceAsset& asset) const {
    const std::string format = asset.formatId.value_or(sequenceFormatId_);
    const std::string duration = timeText(asset.durationFrames, fps_);
    const std::string name = asset.url.filename().string();
    Node clip = Node::element("asset-clip", {},
                              {{"ref", asset.assetId}, {"name", name}, {"duration", duration},
                               {"start", timeText(asset.startTimecodeFrames, fps_)}, {"offset", "0s"}, {"format", format}});
    Node sequence = Node::element("sequence", {Node::element("spine", {std::move(clip)})},
                                  {{"format", format}, {"duration", duration}, {"tcStart", "0s"}, {"tcFormat", "NDF"}});
    return Node::element("media", {std::move(sequence)}, {{"id", *asset.compoundId}, {"name", name}});
}

Node FinalCutDocument::gapElement(const std::string& duration, std::vector<Node> children) {
    return Node::element("gap", std::move(children), {{"name", "Timeline"}, {"offset", "0s"}, {"start", "0s"}, {"duration", duration}});
}

Node FinalCutDocument::nestMediaElement(const std::string& mediaId, const Timeline& timeline) {
    const bool sameSize = timeline.width == seqWidth_ && timeline.height == seqHeight_;
    const std::string duration = timeText(timelineEndFrame(timeline.tracks), fps_);
    Node sequence = Node::element("sequence", {Node::element("spine", {gapElement(duration, clipElements(lanedClips(timeline)))})},
                                  {{"format", sameSize ? sequenceFormatId_ : mediaId + "Format"},
                                   {"duration", duration},
                                   {"tcStart", "0s"},
                                   {"tcFormat", "NDF"},
                                   {"audioLayout", "stereo"},
                                   {"audioRate", "48k"}});
    return Node::element("media", {std::move(sequence)}, {{"id", mediaId}, {"name", timeline.name}});
}

Node FinalCutDocument::libraryElement(const std::vector<LanedClip>& mainClips) {
    const int64_t end = timelineEndFrame(timeline_.tracks);
    const std::string duration = timeText(end, fps_);
    std::vector<Node> spine;
    if (end > 0) spine.push_back(gapElement(duration, clipElements(mainClips)));
    Node sequence = Node::element("sequence", {Node::element("spine", std::move(spine))},
                                  {{"format", sequenceFormatId_},
                                   {"duration", duration},
                                   {"tcStart", "0s"},
                                   {"tcFormat", "NDF"},
                                   {"audioLayout", "stereo"},
                                   {"audioRate", "48k"}});
    Node project = Node::element("project", {std::move(sequence)}, {{"name", timeline_.name}});
    return Node::element("library", {Node::element("event", {std::move(project)}, {{"name", "Klavora Export"}})});
}

std::vector<std::pair<std::string, std::string>> FinalCutDocument::commonAttributes(const LanedClip& laned) const {
    return {{"lane", std::to_string(laned.lane)},
            {"offset", timeText(laned.clip.startFrame, fps_)},
            {"duration", timeText(laned.clip.durationFrames, fps_)},
            {"enabled", laned.enabled ? "1" : "0"}};
}

std::vector<Node> FinalCutDocument::clipElements(std::vector<LanedClip> clips) {
    std::erase_if(clips, [this](const LanedClip& c) { return foldedAudioIds_.count(c.clip.id) > 0; });
    std::stable_sort(clips.begin(), clips.end(), [](const LanedClip& a, const LanedClip& b) {
        if (a.clip.startFrame != b.clip.startFrame) return a.clip.startFrame < b.clip.startFrame;
        return a.lane < b.lane;
    });
    std::vector<Node> out;
    for (const auto& laned : clips) {
        std::optional<Node> node;
        if (laned.clip.solidColorHex && colorFromHex(*laned.clip.solidColorHex)) {
            node = solidElement(laned);
        } else if (laned.clip.mediaType == MediaKind::text) {
            node = titleElement(laned);
        } else if (laned.clip.mediaType != MediaKind::retiredAnimation) {
            node = mediaClipElement(laned);
        }
        if (node) out.push_back(std::move(*node));
    }
    return out;
}

// Builds a clip element: the given leading attributes, then the common ones after "start".
static Attributes clipAttributes(Attributes leading, const Attributes& common, const std::string& start) {
    leading.push_back(common[0]);
    leading.push_back(common[1]);
    leading.push_back({"start", start});
    leading.push_back(common[2]);
    leading.push_back(common[3]);
    return leading;
}

std::optional<Node> FinalCutDocument::solidElement(const LanedClip& laned) const {
    const Clip& clip = laned.clip;
    const auto colour = colorFromHex(*clip.solidColorHex);
    std::vector<Node> body = {Node::element("param", {},
                                            {{"name", "Color"},
                                             {"key", "10006.2.1.1"},
                                             {"value", rgbaText({colour->red, colour->green, colour->blue, colour->alpha})}})};
    if (auto crop = cropAdjustment(clip)) body.push_back(std::move(*crop));
    body.push_back(Node::element("adjust-conform", {}, {{"type", "fit"}}));
    if (auto transform = transformAdjustment(clip)) body.push_back(std::move(*transform));
    if (auto blend = blendAdjustment(clip)) body.push_back(std::move(*blend));
    return Node::element("video", std::move(body),
                         clipAttributes({{"ref", solidColorEffectId_}, {"name", clip.solidColorName.value_or("Solid Color")}},
                                        commonAttributes(laned), "0s"));
}

std::optional<Node> FinalCutDocument::mediaClipElement(const LanedClip& laned) const {
    const Clip& clip = laned.clip;
    if (clip.sourceClipType == MediaKind::sequence) return nestClipElement(laned);
    const auto slot = assetSlotByRef_.find(clip.mediaRef);
    if (slot == assetSlotByRef_.end()) return std::nullopt;
    const SourceAsset& asset = assets_[slot->second];
    const std::string name = asset.url.filename().string();
    const bool changed = std::abs(clip.speed - 1) > 0.001;
    const auto [n, d] = changed ? rationalApproximation(clip.speed) : std::make_pair<int64_t, int64_t>(1, 1);
    const bool audio = clip.mediaType == MediaKind::audio;
    std::vector<Node> body;
    auto pictureAdjustments = [&] {
        if (auto crop = cropAdjustment(clip)) body.push_back(std::move(*crop));
        body.push_back(Node::element("adjust-conform", {}, {{"type", "fit"}}));
        if (auto transform = transformAdjustment(clip)) body.push_back(std::move(*transform));
        if (auto blend = blendAdjustment(clip)) body.push_back(std::move(*blend));
    };
    const auto folded = foldedAudio_.find(clip.id);
    if (asset.compoundId && folded == foldedAudio_.end()) {
        const std::string start = changed ? timeText(clip.trimStartFrame * d, fps_ * n) : timeText(clip.trimStartFrame, fps_);
        if (auto map = retimeMap(clip, asset.durationFrames, 0)) body.push_back(std::move(*map));
        if (audio) {
            if (auto volume = volumeAdjustment(clip)) body.push_back(std::move(*volume));
        } else {
            pictureAdjustments();
        }
        Attributes attributes = clipAttributes({{"ref", *asset.compoundId}, {"name", name}}, commonAttributes(laned), start);
        attributes.push_back({"srcEnable", audio ? "audio" : "video"});
        return Node::element("ref-clip", std::move(body), std::move(attributes));
    }
    const std::string start =
        changed ? timeText(clip.trimStartFrame * d, fps_ * n) : timeText(asset.startTimecodeFrames + clip.trimStartFrame, fps_);
    if (auto map = retimeMap(clip, asset.durationFrames, asset.startTimecodeFrames)) body.push_back(std::move(*map));
    if (!audio) pictureAdjustments();
    if (asset.hasAudio)
        if (auto volume = volumeAdjustment(folded != foldedAudio_.end() ? folded->second : clip)) body.push_back(std::move(*volume));
    return Node::element(clip.mediaType == MediaKind::image ? "video" : "asset-clip", std::move(body),
                         clipAttributes({{"ref", asset.assetId}, {"name", name}}, commonAttributes(laned), start));
}

std::optional<Node> FinalCutDocument::nestClipElement(const LanedClip& laned) const {
    const Clip& clip = laned.clip;
    const auto id = nestIdByTimeline_.find(clip.mediaRef);
    const auto nested = resolveTimeline_(clip.mediaRef);
    if (id == nestIdByTimeline_.end() || !nested) return std::nullopt;
    const int64_t d = std::min(clip.durationFrames, std::max<int64_t>(0, timelineEndFrame(nested->tracks) - clip.trimStartFrame));
    if (d <= 0) return std::nullopt;
    Attributes common = commonAttributes(laned);
    common[2] = {"duration", timeText(d, fps_)};
    Attributes attributes = clipAttributes({{"ref", id->second}, {"name", nested->name}}, common, timeText(clip.trimStartFrame, fps_));
    std::vector<Node> body;
    if (clip.mediaType == MediaKind::audio) {
        attributes.push_back({"srcEnable", "audio"});
        if (auto volume = volumeAdjustment(clip)) body.push_back(std::move(*volume));
        return Node::element("ref-clip", std::move(body), std::move(attributes));
    }
    const auto folded = foldedAudio_.find(clip.id);
    if (folded == foldedAudio_.end()) attributes.push_back({"srcEnable", "video"});
    body.push_back(Node::element("adjust-conform", {}, {{"type", "fit"}}));
    if (auto crop = cropAdjustment(clip)) body.push_back(std::move(*crop));
    if (auto transform = transformAdjustment(clip)) body.push_back(std::move(*transform));
    if (auto blend = blendAdjustment(clip)) body.push_back(std::move(*blend));
    if (folded != foldedAudio_.end())
        if (auto volume = volumeAdjustment(folded->second)) body.push_back(std::move(*volume));
    return Node::element("ref-clip", std::move(body), std::move(attributes));
}

std::optional<Node> FinalCutDocument::retimeMap(const Clip& clip, int64_t a, int64_t b) const {
    if (clip.speedCurve ? a <= 0 : (std::abs(clip.speed - 1) <= 1e-9 || a <= 0)) return std::nullopt;
    const auto [n, d] = rationalApproximation(clip.speed);
    auto element = [&](const std::vector<std::pair<int64_t, int64_t>>& points) {
        std::vector<Node> body;
        for (const auto& [t, v] : points)
            body.push_back(Node::element("timept", {}, {{"time", timeText(t, fps_ * n)}, {"value", timeText(v, fps_)}, {"interp", "linear"}}));
        return Node::element("timeMap", std::move(body), {{"frameSampling", "floor"}});
    };
    if (clip.speedCurve) {
        const auto segments = clip.speedSegments();
        const int64_t f = std::llround(clip.speed * static_cast<double>(clip.durationFrames));
        const int64_t e = std::max<int64_t>(clip.trimStartFrame, 0);
        if (segments.size() > 1 && a >= e + f) {
            std::vector<std::pair<int64_t, int64_t>> points = {{0, b}, {e * d, b + e}};
            int64_t total = 0;
            for (const auto& segment : segments) {
                total += segment.outputFrames;
                points.emplace_back(e * d + n * total, b + e + std::min(segment.sourceStart + segment.sourceFrames, f));
            }
            if (const int64_t r = a - e - f; r > 0) points.emplace_back(points.back().first + d * r, a + b);
            std::vector<std::pair<int64_t, int64_t>> kept;
            for (const auto& point : points)
                if (kept.empty() || (point.first > kept.back().first && point.second > kept.back().second)) kept.push_back(point);
            if (kept.size() >= 2) return element(kept);
        }
    }
    if (std::abs(clip.speed - 1) > 0.001) return element({{0, b}, {a * d, a + b}});
    return std::nullopt;
}

std::optional<Node> FinalCutDocument::volumeAdjustment(const Clip& clip) const {
    if (std::abs(clip.volume - 1) <= 0.0005) return std::nullopt;
    return Node::element("adjust-volume", {}, {{"amount", numberText(clip.volume <= 0 ? -96 : 20 * std::log10(clip.volume))}});
}

std::optional<Node> FinalCutDocument::titleElement(const LanedClip& laned) {
    const Clip& clip = laned.clip;
    if (!clip.textContent || clip.textContent->empty()) return std::nullopt;
    const std::optional<nlohmann::json> style = clip.textStyle ? std::optional<nlohmann::json>(nlohmann::json(*clip.textStyle)) : std::nullopt;
    const StyleFields fields = StyleFields::of(style);
    const std::string id = "textStyle" + std::to_string(textStyleCounter_++);
    std::string shown = *clip.textContent;
    if (fields.textCase == "upper") shown = QString::fromStdString(shown).toUpper().toStdString();
    if (fields.textCase == "lower") shown = QString::fromStdString(shown).toLower().toStdString();
    if (fields.textCase == "capitalize") shown = capitalizeWords(shown);
    const auto [family, face] = resolveFont(style);
    Attributes styleAttributes = {{"font", family},
                                  {"fontFace", face},
                                  {"fontSize", numberText(fields.fontSize * fields.fontScale)},
                                  {"fontColor", rgbaText(fields.color)},
                                  {"alignment", fields.alignment}};
    if (fields.borderEnabled) {
        styleAttributes.push_back({"strokeColor", rgbaText(fields.borderColor)});
        styleAttributes.push_back({"strokeWidth", numberText(fields.borderWidth ? fields.fontScale * *fields.borderWidth
                                                                                : fields.fontSize * fields.fontScale * 0.04)});
    }
    std::vector<Node> body = {
        Node::element("text", {Node::text("text-style", shown, {{"ref", id}})}),
        Node::element("text-style-def", {Node::element("text-style", {}, std::move(styleAttributes))}, {{"id", id}}),
        Node::element("adjust-conform", {}, {{"type", "fit"}}),
        Node::element("adjust-transform", {},
                      {{"scale", "1 1"}, {"anchor", "0 0"}, {"position", positionText(clip.transform.centerX, clip.transform.centerY, 1, 1)}})};
    if (auto blend = blendAdjustment(clip)) body.push_back(std::move(*blend));
    return Node::element("title", std::move(body),
                         clipAttributes({{"ref", titleEffectId_}, {"name", *clip.textContent}}, commonAttributes(laned), "0s"));
}

std::pair<double, double> FinalCutDocument::fitFraction(const Clip& clip) const {
    const AssetManifestEntry* entry = resolver_.manifestEntry(clip.mediaRef);
    if (!entry || !entry->sourceWidth || !entry->sourceHeight || *entry->sourceWidth < 1 || *entry->sourceHeight < 1) return {1, 1};
    const double canvas = static_cast<double>(seqWidth_) / static_cast<double>(seqHeight_);
    const double source = static_cast<double>(*entry->sourceWidth) / static_cast<double>(*entry->sourceHeight);
    return canvas <= source ? std::make_pair(1.0, canvas / source) : std::make_pair(source / canvas, 1.0);
}

std::string FinalCutDocument::positionText(double cx, double cy, double u, double v) const {
    const double unit = static_cast<double>(seqHeight_) / 100;
    return numberText((cx - 0.5) * static_cast<double>(seqWidth_) / unit / u) + " " +
           numberText((0.5 - cy) * static_cast<double>(seqHeight_) / unit / v);
}

std::string FinalCutDocument::keyframeTime(const Clip& clip, int64_t k) const {
    if (clip.speedCurve || std::abs(clip.speed - 1) > 1e-9) {
        const auto [n, d] = rationalApproximation(clip.speed);
        return timeText(d * clip.trimStartFrame + n * k, n * fps_);
    }
    return timeText(k, fps_);
}

namespace {

// One "keyframe": its time, "linear" when that key is linear, and its value.
template <class Series>
Node keyframeNode(const std::string& time, const Series& series, int64_t k, const std::string& value) {
    Attributes attributes = {{"time", time}};
    if (const auto* key = series.keyAt(k); key && key->interpolationOut == Interpolation::linear) attributes.push_back({"curve", "linear"});
    attributes.push_back({"value", value});
    return Node::element("keyframe", {}, std::move(attributes));
}

Node animatedParam(const std::string& name, const std::string& value, std::vector<Node> keyframes) {
    return Node::element("param", {Node::element("keyframeAnimation", std::move(keyframes))}, {{"name", name}, {"value", value}});
}

}  // namespace

std::optional<Node> FinalCutDocument::transformAdjustment(const Clip& clip) const {
    const Transform& t = clip.transform;
    const auto [fx, fy] = fitFraction(clip);
    auto scaleText = [&](double w, double h) {
        return numberText(t.flipHorizontal ? -(w / fx) : w / fx) + " " + numberText(t.flipVertical ? -(h / fy) : h / fy);
    };
    const std::string scale = scaleText(t.width, t.height);
    const bool positionKeys = hasKeys(clip.positionTrack), scaleKeys = hasKeys(clip.scaleTrack), rotationKeys = hasKeys(clip.rotationTrack);
    if (std::abs(t.centerX - 0.5) <= 0.0005 && std::abs(t.centerY - 0.5) <= 0.0005 && std::abs(t.rotation) <= 0.005 && scale == "1 1" &&
        !positionKeys && !scaleKeys && !rotationKeys)
        return std::nullopt;
    const auto [u, v] = target_ == FCPXMLImporter::fcp ? std::make_pair(1.0, 1.0) : std::make_pair(fx, fy);
    Attributes attributes = {{"scale", scale}};
    if (std::abs(t.rotation) > 0.005 || rotationKeys) attributes.push_back({"rotation", numberText(-t.rotation)});
    attributes.push_back({"anchor", "0 0"});
    const std::string position = positionText(t.centerX, t.centerY, u, v);
    attributes.push_back({"position", position});
    std::vector<Node> body;
    const AxisPair size{t.width, t.height};
    if (scaleKeys) {
        std::vector<Node> keys;
        for (const auto& key : clip.scaleTrack->keyframes) {
            const AxisPair s = sampleKeyframedPair(key.frame, *clip.scaleTrack, size);
            keys.push_back(keyframeNode(keyframeTime(clip, key.frame), *clip.scaleTrack, key.frame, scaleText(s.a, s.b)));
        }
        body.push_back(animatedParam("scale", scale, std::move(keys)));
    }
    if (positionKeys) {
        std::vector<Node> keys;
        for (const auto& key : clip.positionTrack->keyframes) {
            const AxisPair s = scaleKeys ? sampleKeyframedPair(key.frame, *clip.scaleTrack, size) : size;
            const AxisPair corner = sampleKeyframedPair(key.frame, *clip.positionTrack, {t.centerX - s.a / 2, t.centerY - s.b / 2});
            keys.push_back(keyframeNode(keyframeTime(clip, key.frame), *clip.positionTrack, key.frame,
                                        positionText(corner.a + s.a / 2, corner.b + s.b / 2, u, v)));
        }
        body.push_back(animatedParam("position", position, std::move(keys)));
    }
    if (rotationKeys) {
        std::vector<Node> keys;
        for (const auto& key : clip.rotationTrack->keyframes)
            keys.push_back(keyframeNode(keyframeTime(clip, key.frame), *clip.rotationTrack, key.frame,
                                        numberText(-sampleKeyframedScalar(key.frame, *clip.rotationTrack, t.rotation))));
        body.push_back(animatedParam("rotation", numberText(-t.rotation), std::move(keys)));
    }
    return Node::element("adjust-transform", std::move(body), std::move(attributes));
}

std::optional<Node> FinalCutDocument::cropAdjustment(const Clip& clip) const {
    const Crop& c = clip.crop;
    if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) return std::nullopt;
    double hx = 100, vy = 100;
    const AssetManifestEntry* entry = resolver_.manifestEntry(clip.mediaRef);
    if (target_ == FCPXMLImporter::resolve && entry && entry->sourceWidth && entry->sourceHeight && *entry->sourceWidth >= 1 &&
        *entry->sourceHeight >= 1) {
        const double w = static_cast<double>(*entry->sourceWidth), h = static_cast<double>(*entry->sourceHeight);
        hx = w * 100 / static_cast<double>(seqHeight_);
        vy = 100 / std::min(static_cast<double>(seqHeight_) / h, static_cast<double>(seqWidth_) / w);
    }
    return Node::element("adjust-crop",
                         {Node::element("trim-rect", {},
                                        {{"top", numberText(vy * c.top)},
                                         {"right", numberText(hx * c.right)},
                                         {"bottom", numberText(vy * c.bottom)},
                                         {"left", numberText(hx * c.left)}})},
                         {{"mode", "trim"}});
}

std::optional<Node> FinalCutDocument::blendAdjustment(const Clip& clip) const {
    const bool keys = hasKeys(clip.opacityTrack);
    if (clip.opacity >= 0.9995 && !keys) return std::nullopt;
    std::vector<Node> body;
    if (keys) {
        std::vector<Node> frames;
        for (const auto& key : clip.opacityTrack->keyframes)
            frames.push_back(keyframeNode(keyframeTime(clip, key.frame), *clip.opacityTrack, key.frame,
                                          numberText(sampleKeyframedScalar(key.frame, *clip.opacityTrack, clip.opacity))));
        body.push_back(animatedParam("amount", numberText(clip.opacity), std::move(frames)));
    }
    return Node::element("adjust-blend", std::move(body), {{"amount", numberText(clip.opacity)}});
}

void writeFinalCutXML(const Timeline& timeline, const AssetResolver& resolver, const TimelineLookup& resolveTimeline,
                      FCPXMLRevision version, FCPXMLImporter target, const std::filesystem::path& url,
                      const TimecodeReader& readTimecode) {
    FinalCutDocument document(timeline, resolver, resolveTimeline, version, target,
                              readEmbeddedTimecodes(collectMediaRefs(timeline, resolveTimeline), resolver.fileURLs(), readTimecode));
    writeDocumentText(document.render(), url);
}

}  // namespace klavora::editor
