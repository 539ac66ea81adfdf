#pragma once
// The members of the JSON objects of a clip, its transform and its crop, listed once for every
// writer: the JSON value (to_json, through JsonObjectSink) and direct text writers. A sink offers
// string, integer, number, boolean, object (a nested object filled by a callable given a sink of
// its own) and optional (a present value through its JSON form). Numbers are checked finite here.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/JsonFields.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace klavora::editor {

template <class Sink>
void visitTransformMembers(Sink& m, const Transform& t) {
    using jsonfields::finite;
    m.number("centerX", finite(t.centerX, "transform centerX"));
    m.number("centerY", finite(t.centerY, "transform centerY"));
    m.number("width", finite(t.width, "transform width"));
    m.number("height", finite(t.height, "transform height"));
    m.number("rotation", finite(t.rotation, "transform rotation"));
    m.boolean("flipHorizontal", t.flipHorizontal);
    m.boolean("flipVertical", t.flipVertical);
}

template <class Sink>
void visitCropMembers(Sink& m, const Crop& crop) {
    using jsonfields::finite;
    m.number("left", finite(crop.left, "crop left"));
    m.number("top", finite(crop.top, "crop top"));
    m.number("right", finite(crop.right, "crop right"));
    m.number("bottom", finite(crop.bottom, "crop bottom"));
}

template <class Sink>
void visitClipMembers(Sink& m, const Clip& c) {
    using jsonfields::finite;
    m.string("id", c.id);
    m.string("mediaRef", c.mediaRef);
    m.string("mediaType", mediaKindString(c.mediaType));
    m.string("sourceKind", mediaKindString(c.sourceClipType));
    m.integer("startFrame", c.startFrame);
    m.integer("durationFrames", c.durationFrames);
    m.integer("trimStartFrame", c.trimStartFrame);
    m.integer("trimEndFrame", c.trimEndFrame);
    m.number("speed", finite(c.speed, "clip speed"));
    m.boolean("preservesPitch", c.preservesPitch);
    m.number("volume", finite(c.volume, "clip volume"));
    m.integer("fadeInFrames", c.fadeInFrames);
    m.integer("fadeOutFrames", c.fadeOutFrames);
    m.string("fadeInCurve", interpolationString(c.fadeInInterpolation));
    m.string("fadeOutCurve", interpolationString(c.fadeOutInterpolation));
    m.number("opacity", finite(c.opacity, "clip opacity"));
    m.object("transform", [&](auto& nested) { visitTransformMembers(nested, c.transform); });
    m.object("crop", [&](auto& nested) { visitCropMembers(nested, c.crop); });
    m.optional("speedCurve", c.speedCurve);
    if (c.audioPan != 0) m.number("audioPan", finite(c.audioPan, "clip audioPan"));
    if (c.audioCrossfadeFrames != 0) m.integer("audioCrossfadeFrames", c.audioCrossfadeFrames);
    m.optional("audioEnvelopeVersion", c.audioEnvelopeVersion);
    m.optional("linkId", c.linkGroupId);
    m.optional("audioAttached", c.audioAttached);
    m.optional("captionGroupId", c.captionGroupId);
    m.optional("text", c.textContent);
    m.optional("typography", c.textStyle);
    m.optional("motion", c.textAnimation);
    m.optional("spokenWords", c.wordTimings);
    m.optional("solidColorHex", c.solidColorHex);
    m.optional("solidColorName", c.solidColorName);
    m.optional("solidColorWidth", c.solidColorWidth);
    m.optional("solidColorHeight", c.solidColorHeight);
    if (c.opacityTrack || c.positionTrack || c.scaleTrack || c.rotationTrack || c.cropTrack || c.volumeTrack)
        m.object("keyframes", [&](auto& nested) {
            nested.optional("opacity", c.opacityTrack);
            nested.optional("position", c.positionTrack);
            nested.optional("scale", c.scaleTrack);
            nested.optional("rotation", c.rotationTrack);
            nested.optional("crop", c.cropTrack);
            nested.optional("volume", c.volumeTrack);
        });
    m.optional("effects", c.effects);
    m.optional("blendMode", c.blendMode);
    m.optional("incomingTransition", c.incomingTransition);
    m.optional("mask", c.mask);
}

// Fills a JSON object: members are put straight into it, far fewer allocations than initializer lists.
class JsonObjectSink {
public:
    explicit JsonObjectSink(nlohmann::json& object) : o_(object.get_ref<nlohmann::json::object_t&>()) {}
    void string(std::string_view key, std::string_view value) { o_.emplace(key, value); }
    void integer(std::string_view key, std::int64_t value) { o_.emplace(key, value); }
    void number(std::string_view key, double value) { o_.emplace(key, value); }
    void boolean(std::string_view key, bool value) { o_.emplace(key, value); }
    template <class Fill>
    void object(std::string_view key, Fill&& fill) {
        nlohmann::json nested = nlohmann::json::object();
        JsonObjectSink sink(nested);
        fill(sink);
        o_.emplace(key, std::move(nested));
    }
    template <class T>
    void optional(std::string_view key, const std::optional<T>& value) {
        if (value) o_.emplace(key, *value);
    }

private:
    nlohmann::json::object_t& o_;
};

}  // namespace klavora::editor
