// The clip's JSON object: current keys written, earlier keys still read.

#include "KlavoraEditor/core/model/Clip.h"

#include "KlavoraEditor/core/model/ClipJsonMembers.h"
#include "KlavoraEditor/core/model/JsonFields.h"
#include "KlavoraEditor/core/model/Uuid.h"

namespace klavora::editor {

using namespace jsonfields;

namespace {

struct Channel {
    const char* key;          // inside "keyframes"
    const char* earlierKey;   // top level of earlier documents
};

constexpr Channel kOpacity{"opacity", "opacityTrack"};
constexpr Channel kPosition{"position", "positionTrack"};
constexpr Channel kScale{"scale", "scaleTrack"};
constexpr Channel kRotation{"rotation", "rotationTrack"};
constexpr Channel kCrop{"crop", "cropTrack"};
constexpr Channel kVolume{"volume", "volumeTrack"};

// The key that decides a field: the current key whenever present (even null), else the earlier one.
std::string_view decidingKey(const Json& obj, std::string_view current, std::string_view earlier) {
    return find(obj, current) != nullptr ? current : earlier;
}

template <class Series>
std::optional<Series> readChannel(const Json& obj, const Json* channels, const Channel& channel) {
    auto read = [](const Json& v) { return v.get<Series>(); };
    if (channels != nullptr && find(*channels, channel.key) != nullptr) {
        return inKey("keyframes", [&] { return optional<Series>(*channels, channel.key, true, read); });
    }
    return optional<Series>(obj, channel.earlierKey, true, read);
}

template <class T>
std::optional<T> readRecord(const Json& obj, std::string_view key, bool nullIsNone) {
    return optional<T>(obj, key, nullIsNone, [](const Json& v) { return v.get<T>(); });
}

} // namespace

void from_json(const nlohmann::json& in, Clip& clip) {
    const Json& obj = object(in);
    Clip c;

    const Json* channels = inKey("keyframes", [&]() -> const Json* {
        const Json* v = find(obj, "keyframes");
        if (v == nullptr || v->is_null()) return nullptr;
        return &object(*v);
    });
    c.opacityTrack = readChannel<ScalarSeries>(obj, channels, kOpacity);
    c.positionTrack = readChannel<PairSeries>(obj, channels, kPosition);
    c.scaleTrack = readChannel<PairSeries>(obj, channels, kScale);
    c.rotationTrack = readChannel<ScalarSeries>(obj, channels, kRotation);
    c.cropTrack = readChannel<CropSeries>(obj, channels, kCrop);
    c.volumeTrack = readChannel<ScalarSeries>(obj, channels, kVolume);

    c.durationFrames = required(obj, "durationFrames", asInt);
    c.incomingTransition = readRecord<Transition>(obj, "incomingTransition", true);
    if (c.incomingTransition && c.durationFrames >= 1 && c.incomingTransition->durationFrames > c.durationFrames) {
        c.incomingTransition->durationFrames = c.durationFrames;
    }

    c.id = inKey("id", [&] {
        const Json* v = find(obj, "id");
        if (v == nullptr) return makeUuidString();
        return asString(*v);
    });
    c.mediaRef = required(obj, "mediaRef", asString);
    auto kind = [](const Json& v) { return v.get<MediaKind>(); };
    c.mediaType = orDefault(obj, "mediaType", MediaKind::video, kind);
    c.sourceClipType = orDefault(obj, decidingKey(obj, "sourceKind", "sourceClipType"), MediaKind::video, kind);
    c.startFrame = required(obj, "startFrame", asInt);
    c.trimStartFrame = orDefault<int64_t>(obj, "trimStartFrame", 0, asInt);
    c.trimEndFrame = orDefault<int64_t>(obj, "trimEndFrame", 0, asInt);
    c.speed = orDefault(obj, "speed", 1.0, asDouble);
    if (auto curve = readRecord<SpeedCurve>(obj, "speedCurve", true)) c.speedCurve = SpeedCurve::normalized(*curve);

    c.preservesPitch = orDefault(obj, "preservesPitch", true, asBool);
    c.volume = orDefault(obj, "volume", 1.0, asDouble);
    c.audioPan = orDefault(obj, "audioPan", 0.0, asDouble);
    c.audioCrossfadeFrames = orDefault<int64_t>(obj, "audioCrossfadeFrames", 0, asInt);
    c.audioEnvelopeVersion = optional<int64_t>(obj, "audioEnvelopeVersion", false, asInt);

    c.fadeInFrames = orDefault<int64_t>(obj, "fadeInFrames", 0, asInt);
    c.fadeOutFrames = orDefault<int64_t>(obj, "fadeOutFrames", 0, asInt);
    auto curveShape = [](const Json& v) { return v.get<Interpolation>(); };
    c.fadeInInterpolation =
        orDefault(obj, decidingKey(obj, "fadeInCurve", "fadeInInterpolation"), Interpolation::linear, curveShape);
    c.fadeOutInterpolation =
        orDefault(obj, decidingKey(obj, "fadeOutCurve", "fadeOutInterpolation"), Interpolation::linear, curveShape);

    c.opacity = orDefault(obj, "opacity", 1.0, asDouble);
    c.transform = orDefault(obj, "transform", Transform{}, [](const Json& v) { return v.get<Transform>(); });
    c.crop = orDefault(obj, "crop", Crop{}, [](const Json& v) { return v.get<Crop>(); });

    c.linkGroupId = optional<std::string>(obj, decidingKey(obj, "linkId", "linkGroupId"), false, asString);
    c.audioAttached = optional<bool>(obj, "audioAttached", false, asBool);
    c.captionGroupId = optional<std::string>(obj, "captionGroupId", false, asString);
    c.textContent = optional<std::string>(obj, decidingKey(obj, "text", "textContent"), false, asString);
    c.textStyle = readRecord<TextStyle>(obj, decidingKey(obj, "typography", "textStyle"), true);
    c.textAnimation = readRecord<TextMotion>(obj, decidingKey(obj, "motion", "textAnimation"), false);
    c.wordTimings = optional<std::vector<WordCue>>(obj, decidingKey(obj, "spokenWords", "wordTimings"), false,
                                                   arrayOf<WordCue>);
    c.solidColorHex = optional<std::string>(obj, "solidColorHex", false, asString);
    c.solidColorName = optional<std::string>(obj, "solidColorName", false, asString);
    c.solidColorWidth = optional<int64_t>(obj, "solidColorWidth", false, asInt);
    c.solidColorHeight = optional<int64_t>(obj, "solidColorHeight", false, asInt);

    c.effects = optional<std::vector<Effect>>(obj, "effects", true, arrayOf<Effect>);
    c.blendMode = readRecord<BlendMode>(obj, "blendMode", false);
    c.mask = readRecord<Mask>(obj, "mask", false);
    clip = std::move(c);
}

void to_json(nlohmann::json& out, const Clip& c) {
    // Built locally so that a refused number leaves `out` untouched.
    nlohmann::json result = nlohmann::json::object();
    JsonObjectSink sink(result);
    visitClipMembers(sink, c);
    out = std::move(result);
}

} // namespace klavora::editor
