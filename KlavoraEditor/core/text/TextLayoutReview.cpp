#include "KlavoraEditor/core/text/TextLayoutReview.h"

#include "KlavoraEditor/core/model/ClipAnimation.h"
#include "KlavoraEditor/core/model/JsonFields.h"
#include "KlavoraEditor/core/model/KeyframeSampling.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>

namespace klavora::editor::TextLayoutReview {

namespace {

constexpr const char* kNote =
    "Advisory check at this frame only. Bounds include the text box. Motion, masks, nested timelines, background "
    "footage and platform overlays still need visual review. No edits were made.";

struct Kept {
    const Clip* clip;
    std::size_t track;
};

struct Bounds {
    double x = 0, y = 0, w = 0, h = 0;
};

Bounds boundsAt(const Clip& clip, std::int64_t frame, double width, double height) {
    const std::int64_t t = frame - clip.startFrame;
    const Transform& tr = clip.transform;
    AxisPair size{tr.width, tr.height};
    if (clip.scaleTrack && !clip.scaleTrack->empty()) size = sampleKeyframedPair(t, *clip.scaleTrack, size);
    AxisPair corner{tr.centerX - size.a / 2, tr.centerY - size.b / 2};
    if (clip.positionTrack && !clip.positionTrack->empty())
        corner = sampleKeyframedPair(t, *clip.positionTrack, corner);
    double rotation = tr.rotation;
    if (clip.rotationTrack && !clip.rotationTrack->empty())
        rotation = sampleKeyframedScalar(t, *clip.rotationTrack, rotation);
    const double wPrime = width < 2 ? 1 : width;
    const double hPrime = height < 2 ? 1 : height;
    const double radians = rotation * std::numbers::pi / 180;
    const double c = std::abs(std::cos(radians));
    const double s = std::abs(std::sin(radians));
    const double w = std::abs(size.a), h = std::abs(size.b);
    Bounds b;
    b.w = (w * width * c + h * height * s) / wPrime;
    b.h = (w * width * s + h * height * c) / hPrime;
    b.x = corner.a + size.a / 2 - b.w / 2;
    b.y = corner.b + size.b / 2 - b.h / 2;
    return b;
}

double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double luminance(const TextStyle::RGBA& c) {
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

} // namespace

Report review(const Timeline& timeline, std::int64_t frame, double top, double bottom, double left, double right) {
    Report report;
    report.frame = frame;
    report.note = kNote;
    std::vector<Kept> kept;
    bool stopped = false;
    for (std::size_t ti = 0; ti < timeline.tracks.size() && !stopped; ++ti) {
        const Track& track = timeline.tracks[ti];
        if (track.type == MediaKind::audio || track.hidden) continue;
        for (const Clip& clip : track.clips) {
            if (!(clip.startFrame <= frame && frame < clip.startFrame + clip.durationFrames)) continue;
            if (kept.size() == kMaximumClips) {
                stopped = true;
                break;
            }
            kept.push_back({&clip, ti});
        }
    }
    const auto width = static_cast<double>(timeline.width);
    const auto height = static_cast<double>(timeline.height);
    auto add = [&](const Clip& clip, const char* code, const char* message,
                   std::optional<std::string> related = std::nullopt) {
        if (report.findings.size() < kMaximumFindings)
            report.findings.push_back({clip.id, frame, code, message, std::move(related)});
    };
    for (const Kept& entry : kept) {
        const Clip& clip = *entry.clip;
        if (clip.mediaType != MediaKind::text || !clip.textContent || clip.textContent->empty()) continue;
        const Bounds b = boundsAt(clip, frame, width, height);
        const double safeX = left - 0.001, safeY = top - 0.001;
        const double safeW = 1 - left - right + 0.002, safeH = 1 - top - bottom + 0.002;
        if (!(b.x >= safeX && b.y >= safeY && b.x + b.w <= safeX + safeW && b.y + b.h <= safeY + safeH))
            add(clip, "outside_margins", "Text bounds extend beyond the chosen safe margins.");
        const TextStyle style = clip.textStyle.value_or(TextStyle{});
        if (style.fontSize * style.fontScale < 24)
            add(clip, "small_type",
                "Authored type is below 24 px at the 1080 px reference height. Check readability at delivery size.");
        if (clipOpacityAt(clip, frame) * style.color.a < 0.5)
            add(clip, "low_opacity", "Text opacity is below 50% at this frame.");
        if (style.background.enabled && style.background.color.a >= 0.95 && style.color.a >= 0.95) {
            const double l1 = luminance(style.color), l2 = luminance(style.background.color);
            if ((std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05) < 3)
                add(clip, "low_box_contrast",
                    "Text and its solid box have less than 3:1 contrast. Shadows and outlines may help; review "
                    "visually.");
        }
        for (const Kept& other : kept) {
            if (other.track >= entry.track || other.clip == entry.clip) continue;
            const Bounds o = boundsAt(*other.clip, frame, width, height);
            const double ix = std::max(0.0, std::min(b.x + b.w, o.x + o.w) - std::max(b.x, o.x));
            const double iy = std::max(0.0, std::min(b.y + b.h, o.y + o.h) - std::max(b.y, o.y));
            const double area = b.w * b.h;
            if (!(area > 0 && ix * iy > 0 && ix * iy / area > 0.2)) continue;
            if (!(clipOpacityAt(*other.clip, frame) > 0.1)) continue;
            if (other.clip->mediaType == MediaKind::text) {
                add(clip, "text_overlap", "Another text layer overlaps these bounds.", other.clip->id);
            } else {
                add(clip, "layer_overlap",
                    "A layer above overlaps the text. Check whether its picture or alpha hides the words.",
                    other.clip->id);
            }
            break;
        }
    }
    report.partial = stopped || report.findings.size() >= kMaximumFindings;
    return report;
}

void to_json(nlohmann::json& out, const Finding& f) {
    out = nlohmann::json{{"clipId", f.clipId}, {"frame", f.frame}, {"code", f.code}, {"message", f.message}};
    if (f.relatedClipId) out["relatedClipId"] = *f.relatedClipId;
}

void from_json(const nlohmann::json& in, Finding& f) {
    using namespace jsonfields;
    const Json& obj = object(in);
    f.clipId = required(obj, "clipId", asString);
    f.frame = required(obj, "frame", asInt);
    f.code = required(obj, "code", asString);
    f.message = required(obj, "message", asString);
    f.relatedClipId = optional<std::string>(obj, "relatedClipId", true, asString);
}

void to_json(nlohmann::json& out, const Report& r) {
    out = nlohmann::json{{"frame", r.frame}, {"findings", r.findings}, {"partial", r.partial}, {"note", r.note}};
}

void from_json(const nlohmann::json& in, Report& r) {
    using namespace jsonfields;
    const Json& obj = object(in);
    r.frame = required(obj, "frame", asInt);
    r.findings = required(obj, "findings", arrayOf<Finding>);
    r.partial = required(obj, "partial", asBool);
    r.note = required(obj, "note", asString);
}

} // namespace klavora::editor::TextLayoutReview
