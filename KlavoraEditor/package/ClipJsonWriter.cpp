#include "KlavoraEditor/package/ClipJsonWriter.h"

#include "KlavoraEditor/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/model/JsonFields.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace klavora::editor {
namespace {

using jsonfields::finite;

// Members are written as text into one buffer in any order and then joined sorted by key, so the
// byte order of keys never depends on the order of the calls below.
class Members {
public:
    void clear() {
        text_.clear();
        members_.clear();
    }
    void integer(std::string_view key, std::int64_t value) {
        auto begin = text_.size();
        CanonicalJsonWriter::appendInteger(text_, value);
        add(key, begin);
    }
    void number(std::string_view key, double value) {
        auto begin = text_.size();
        CanonicalJsonWriter::appendNumber(text_, value);
        add(key, begin);
    }
    void boolean(std::string_view key, bool value) {
        auto begin = text_.size();
        text_ += value ? "true" : "false";
        add(key, begin);
    }
    void string(std::string_view key, std::string_view value) {
        auto begin = text_.size();
        CanonicalJsonWriter::appendString(text_, value);
        add(key, begin);
    }
    void json(std::string_view key, const nlohmann::json& value) {
        auto begin = text_.size();
        CanonicalJsonWriter::append(text_, value);
        add(key, begin);
    }
    template <class T>
    void jsonIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value) json(key, nlohmann::json(*value));
    }
    // Members of a nested object, written with their own (small) sorting.
    template <class Fill>
    void object(std::string_view key, Fill&& fill) {
        if (!nested_) nested_ = std::make_unique<Members>();
        nested_->clear();
        fill(*nested_);
        auto begin = text_.size();
        nested_->appendObject(text_);
        add(key, begin);
    }
    void appendObject(std::string& out) {
        std::sort(members_.begin(), members_.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
        out.push_back('{');
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (i) out.push_back(',');
            CanonicalJsonWriter::appendString(out, members_[i].key);
            out.push_back(':');
            out.append(text_, members_[i].begin, members_[i].end - members_[i].begin);
        }
        out.push_back('}');
    }

private:
    struct Member {
        std::string_view key;
        std::size_t begin;
        std::size_t end;
    };
    void add(std::string_view key, std::size_t begin) { members_.push_back({key, begin, text_.size()}); }

    std::string text_;
    std::vector<Member> members_;
    std::unique_ptr<Members> nested_;  // kept for reuse
};

}  // namespace

void ClipJsonWriter::append(std::string& out, const Clip& c) {
    // Reused across clips of one thread: no allocation per clip once warm.
    thread_local Members members;
    members.clear();
    members.string("id", c.id);
    members.string("mediaRef", c.mediaRef);
    members.string("mediaType", mediaKindString(c.mediaType));
    members.string("sourceKind", mediaKindString(c.sourceClipType));
    members.integer("startFrame", c.startFrame);
    members.integer("durationFrames", c.durationFrames);
    members.integer("trimStartFrame", c.trimStartFrame);
    members.integer("trimEndFrame", c.trimEndFrame);
    members.number("speed", finite(c.speed, "clip speed"));
    members.boolean("preservesPitch", c.preservesPitch);
    members.number("volume", finite(c.volume, "clip volume"));
    members.integer("fadeInFrames", c.fadeInFrames);
    members.integer("fadeOutFrames", c.fadeOutFrames);
    members.string("fadeInCurve", interpolationString(c.fadeInInterpolation));
    members.string("fadeOutCurve", interpolationString(c.fadeOutInterpolation));
    members.number("opacity", finite(c.opacity, "clip opacity"));
    const auto& t = c.transform;
    members.object("transform", [&](Members& m) {
        m.number("centerX", finite(t.centerX, "transform centerX"));
        m.number("centerY", finite(t.centerY, "transform centerY"));
        m.number("width", finite(t.width, "transform width"));
        m.number("height", finite(t.height, "transform height"));
        m.number("rotation", finite(t.rotation, "transform rotation"));
        m.boolean("flipHorizontal", t.flipHorizontal);
        m.boolean("flipVertical", t.flipVertical);
    });
    members.object("crop", [&](Members& m) {
        m.number("left", finite(c.crop.left, "crop left"));
        m.number("top", finite(c.crop.top, "crop top"));
        m.number("right", finite(c.crop.right, "crop right"));
        m.number("bottom", finite(c.crop.bottom, "crop bottom"));
    });
    members.jsonIfPresent("speedCurve", c.speedCurve);
    if (c.audioPan != 0) members.number("audioPan", finite(c.audioPan, "clip audioPan"));
    if (c.audioCrossfadeFrames != 0) members.integer("audioCrossfadeFrames", c.audioCrossfadeFrames);
    members.jsonIfPresent("audioEnvelopeVersion", c.audioEnvelopeVersion);
    members.jsonIfPresent("linkId", c.linkGroupId);
    members.jsonIfPresent("audioAttached", c.audioAttached);
    members.jsonIfPresent("captionGroupId", c.captionGroupId);
    members.jsonIfPresent("text", c.textContent);
    members.jsonIfPresent("typography", c.textStyle);
    members.jsonIfPresent("motion", c.textAnimation);
    members.jsonIfPresent("spokenWords", c.wordTimings);
    members.jsonIfPresent("solidColorHex", c.solidColorHex);
    members.jsonIfPresent("solidColorName", c.solidColorName);
    members.jsonIfPresent("solidColorWidth", c.solidColorWidth);
    members.jsonIfPresent("solidColorHeight", c.solidColorHeight);
    if (c.opacityTrack || c.positionTrack || c.scaleTrack || c.rotationTrack || c.cropTrack || c.volumeTrack)
        members.object("keyframes", [&](Members& m) {
            m.jsonIfPresent("opacity", c.opacityTrack);
            m.jsonIfPresent("position", c.positionTrack);
            m.jsonIfPresent("scale", c.scaleTrack);
            m.jsonIfPresent("rotation", c.rotationTrack);
            m.jsonIfPresent("crop", c.cropTrack);
            m.jsonIfPresent("volume", c.volumeTrack);
        });
    members.jsonIfPresent("effects", c.effects);
    members.jsonIfPresent("blendMode", c.blendMode);
    members.jsonIfPresent("incomingTransition", c.incomingTransition);
    members.jsonIfPresent("mask", c.mask);
    members.appendObject(out);
}

}  // namespace klavora::editor
