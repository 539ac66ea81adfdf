// ProjectFormat::validate: the single statement of what a well-formed project is.
#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/model/DecodingError.h"

#include <cctype>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace klavora::editor {
namespace {

constexpr std::int64_t kFrameLimit = 100'000'000;
constexpr std::int64_t kMaxDimension = 16384;
constexpr double kMaxClipVolume = 5.623413251903491;  // +15 dB
constexpr double kGeometryLimit = 100;
constexpr double kRotationLimit = 3600;

[[noreturn]] void refuse(const std::string& message) { throw DecodingError("", message); }

bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }  // NaN fails
bool finiteWithin(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

bool cropValid(const Crop& c) {
    for (double edge : {c.left, c.top, c.right, c.bottom})
        if (!std::isfinite(edge) || !within(edge, 0, 1)) return false;
    return c.left + c.right < 1 && c.top + c.bottom < 1;
}

template <class Value>
bool framesValid(const std::optional<KeyframeSeries<Value>>& series, std::int64_t duration) {
    if (!series) return true;
    std::optional<std::int64_t> previous;
    for (const auto& key : series->keyframes) {
        if (key.frame < 0 || key.frame > duration) return false;
        if (previous && key.frame <= *previous) return false;
        previous = key.frame;
    }
    return true;
}

template <class Value, class Check>
bool valuesValid(const std::optional<KeyframeSeries<Value>>& series, Check check) {
    if (!series) return true;
    for (const auto& key : series->keyframes)
        if (!check(key.value)) return false;
    return true;
}

void validateClip(const Clip& clip, const Track& track, std::int64_t previousEnd) {
    const std::string quoted = "clip '" + clip.id + "' ";
    if ((track.type != clip.mediaType) && (track.type == MediaKind::audio || clip.mediaType == MediaKind::audio))
        refuse(quoted + "and track '" + track.id + "' are incompatible");
    if (clip.startFrame < 0 || clip.durationFrames < 1 || clip.durationFrames > kFrameLimit ||
        clip.startFrame > kFrameLimit - clip.durationFrames)
        refuse(quoted + "declares an invalid frame range");
    if (clip.startFrame < previousEnd) refuse("track '" + track.id + "' holds out-of-order or overlapping clips");
    bool stillImage = clip.mediaType == MediaKind::image || clip.mediaType == MediaKind::text;
    std::int64_t trimMin = stillImage ? -kFrameLimit : 0;
    if (clip.fadeInFrames < 0 || clip.fadeOutFrames < 0 || clip.trimStartFrame < trimMin ||
        clip.trimStartFrame > kFrameLimit || clip.trimEndFrame < trimMin || clip.trimEndFrame > kFrameLimit)
        refuse(quoted + "declares invalid trim or fade values");
    if (clip.fadeInFrames > clip.durationFrames || clip.fadeOutFrames > clip.durationFrames - clip.fadeInFrames)
        refuse(quoted + "places fades outside its duration");
    auto unit = [](double v) { return within(v, 0, 1); };
    if (!(clip.speed > 0) || !std::isfinite(clip.speed) || clip.speed > 1000 || !within(clip.volume, 0, kMaxClipVolume) ||
        !valuesValid(clip.volumeTrack, [](double v) { return within(v, -60, 15); }) || !unit(clip.opacity) ||
        !valuesValid(clip.opacityTrack, unit))
        refuse(quoted + "declares invalid numeric properties");
    if (clip.speedCurve && !clip.speedCurve->isValid()) refuse(quoted + "declares an invalid speed curve");
    bool audio = clip.mediaType == MediaKind::audio;
    if (!std::isfinite(clip.audioPan) || std::fabs(clip.audioPan) > 1 || (clip.audioPan != 0 && !audio) ||
        (clip.audioEnvelopeVersion && (!audio || *clip.audioEnvelopeVersion != 1)) || clip.audioCrossfadeFrames < 0 ||
        clip.audioCrossfadeFrames > clip.durationFrames ||
        (clip.audioCrossfadeFrames != 0 && (!audio || clip.sourceClipType == MediaKind::sequence)))
        refuse(quoted + "declares invalid audio pan or crossfade values");
    if (clip.solidColorHex) {
        auto dimension = [](const std::optional<std::int64_t>& v) { return v && *v >= 1 && *v <= kMaxDimension; };
        bool bothAbsent = !clip.solidColorWidth && !clip.solidColorHeight;
        if (!bothAbsent && !(dimension(clip.solidColorWidth) && dimension(clip.solidColorHeight)))
            refuse(quoted + "declares invalid solid-color dimensions");
        if (!colorComponentsFromHex(*clip.solidColorHex)) refuse(quoted + "declares an unparsable solid-color value");
    }
    const auto& t = clip.transform;
    auto pairValid = [](const AxisPair& p) { return finiteWithin(p.a, kGeometryLimit) && finiteWithin(p.b, kGeometryLimit); };
    if (!finiteWithin(t.centerX, kGeometryLimit) || !finiteWithin(t.centerY, kGeometryLimit) ||
        !finiteWithin(t.width, kGeometryLimit) || !finiteWithin(t.height, kGeometryLimit) ||
        !finiteWithin(t.rotation, kRotationLimit) || !valuesValid(clip.positionTrack, pairValid) ||
        !valuesValid(clip.scaleTrack, pairValid) ||
        !valuesValid(clip.rotationTrack, [](double v) { return finiteWithin(v, kRotationLimit); }))
        refuse(quoted + "declares invalid transform geometry");
    if (!cropValid(clip.crop) || !valuesValid(clip.cropTrack, cropValid)) refuse(quoted + "declares invalid crop geometry");
    bool framesOk = framesValid(clip.opacityTrack, clip.durationFrames) &&
                    framesValid(clip.positionTrack, clip.durationFrames) &&
                    framesValid(clip.scaleTrack, clip.durationFrames) &&
                    framesValid(clip.rotationTrack, clip.durationFrames) &&
                    framesValid(clip.cropTrack, clip.durationFrames) && framesValid(clip.volumeTrack, clip.durationFrames);
    if (framesOk && clip.effects)
        for (const auto& effect : *clip.effects)
            for (const auto& [name, setting] : effect.params) framesOk = framesOk && framesValid(setting.track, clip.durationFrames);
    if (!framesOk) refuse(quoted + "declares invalid or unordered keyframes");
    if (clip.wordTimings) {
        bool ok = clip.mediaType == MediaKind::text;
        for (const auto& word : *clip.wordTimings)
            ok = ok && word.startFrame >= 0 && word.startFrame < word.endFrame && word.endFrame <= clip.durationFrames;
        if (!ok) refuse(quoted + "places word timings outside its duration");
    }
    if (auto violation = effectParameterViolation(clip)) refuse(quoted + "declares " + *violation);
}

void checkNesting(const std::vector<Timeline>& timelines) {
    enum class Visit { onPath, explored };
    std::unordered_set<std::string> ids;
    for (const auto& timeline : timelines) ids.insert(timeline.id);
    std::unordered_map<std::string, std::vector<std::string>> nests;
    for (const auto& timeline : timelines) {
        auto& nested = nests[timeline.id];
        for (const auto& track : timeline.tracks)
            for (const auto& clip : track.clips)
                if (clip.sourceClipType == MediaKind::sequence && ids.count(clip.mediaRef)) nested.push_back(clip.mediaRef);
    }
    std::unordered_map<std::string, Visit> visits;
    for (const auto& timeline : timelines) {
        if (visits.count(timeline.id)) continue;
        std::vector<std::pair<std::string, std::size_t>> stack{{timeline.id, 0}};
        visits[timeline.id] = Visit::onPath;
        while (!stack.empty()) {
            auto& [id, next] = stack.back();
            const auto& nested = nests[id];
            if (next < nested.size()) {
                std::string child = nested[next++];
                auto seen = visits.find(child);
                if (seen != visits.end()) {
                    if (seen->second == Visit::onPath) refuse("timeline '" + child + "' nests itself through a cycle");
                    continue;
                }
                visits[child] = Visit::onPath;
                stack.emplace_back(child, 0);
            } else {
                visits[id] = Visit::explored;
                stack.pop_back();
            }
        }
    }
}

}  // namespace

const std::map<std::string, std::map<std::string, std::pair<double, double>>>& boundedEffectParameters() {
    static const std::map<std::string, std::map<std::string, std::pair<double, double>>> catalogue{
        {"finish.shadow", {{"blurRadius", {0, 200}}, {"offsetX", {-200, 200}}, {"offsetY", {-200, 200}}, {"opacity", {0, 100}}}},
        {"finish.motionBlur", {{"shutterAngle", {0, 360}}}},
    };
    return catalogue;
}

std::string doubleDescription(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    auto text = CanonicalJsonWriter::formatDouble(value);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::optional<std::string> effectParameterViolation(const Clip& clip) {
    if (!clip.effects) return std::nullopt;
    for (const auto& effect : *clip.effects) {
        auto type = boundedEffectParameters().find(effect.type);
        if (type == boundedEffectParameters().end()) continue;
        for (const auto& [parameter, bounds] : type->second) {
            auto setting = effect.params.find(parameter);
            if (setting == effect.params.end()) continue;
            std::vector<double> values;
            if (setting->second.value) values.push_back(*setting->second.value);
            if (setting->second.track)
                for (const auto& key : setting->second.track->keyframes) values.push_back(key.value);
            for (double v : values)
                if (!within(v, bounds.first, bounds.second))
                    return effect.type + " " + parameter + " " + doubleDescription(v) + ", outside " +
                           doubleDescription(bounds.first) + "..." + doubleDescription(bounds.second);
        }
    }
    return std::nullopt;
}

std::optional<std::array<double, 4>> colorComponentsFromHex(std::string_view text) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 3 && text.size() != 6 && text.size() != 8) return std::nullopt;
    std::vector<int> digits;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits.push_back(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    std::array<double, 4> rgba{0, 0, 0, 1};
    if (digits.size() == 3) {
        for (int i = 0; i < 3; ++i) rgba[i] = digits[i] * 17 / 255.0;
    } else {
        for (std::size_t i = 0; i < digits.size() / 2; ++i) rgba[i] = (digits[2 * i] * 16 + digits[2 * i + 1]) / 255.0;
    }
    return rgba;
}

const ProjectFormat& ProjectFormat::validate(const ProjectFormat& project) {
    const auto& timelines = project.timelines;
    if (timelines.empty()) refuse("project carries no timelines");
    for (const auto& timeline : timelines)
        if (timeline.fps != timelines.front().fps)
            refuse("project mixes timeline frame rates; every timeline must share one FPS");
    std::unordered_set<std::string> timelineIds, clipIds;
    for (const auto& timeline : timelines) {
        SequenceCue::validate(timeline.markers);
        const std::string quoted = "timeline '" + timeline.id + "' ";
        if (timeline.id.empty() || !timelineIds.insert(timeline.id).second)
            refuse("project carries an empty or duplicate timeline id");
        if (timeline.fps < 1 || timeline.fps > 120) refuse(quoted + "names an unsupported frame rate");
        if (timeline.width < 1 || timeline.width > kMaxDimension || timeline.height < 1 || timeline.height > kMaxDimension)
            refuse(quoted + "declares invalid dimensions");
        std::unordered_set<std::string> trackIds;
        for (const auto& track : timeline.tracks) {
            if (track.id.empty() || !trackIds.insert(track.id).second)
                refuse(quoted + "carries an empty or duplicate track id");
            std::int64_t previousEnd = 0;
            for (const auto& clip : track.clips) {
                if (clip.id.empty() || !clipIds.insert(clip.id).second)
                    refuse(quoted + "carries an empty or duplicate clip id (clip ids are unique across the whole project)");
                validateClip(clip, track, previousEnd);
                previousEnd = clip.startFrame + clip.durationFrames;
            }
        }
    }
    checkNesting(timelines);
    return project;
}

}  // namespace klavora::editor
