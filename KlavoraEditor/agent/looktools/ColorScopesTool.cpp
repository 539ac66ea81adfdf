#include "KlavoraEditor/agent/looktools/ColorScopesTool.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/core/model/KeyframeSampling.h"
#include "KlavoraEditor/engine/mediaservices/ImageFiles.h"
#include "KlavoraEditor/engine/mediaservices/MediaDecode.h"
#include "KlavoraEditor/engine/render/ClipEffectsRenderer.h"
#include "KlavoraEditor/engine/render/ImageOperations.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"
#include "KlavoraEditor/engine/session/SessionBackgroundWork.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace klavora::editor {
namespace ColorScopes {
namespace {

using Json = nlohmann::json;

constexpr int kGrid = 256;

struct ScopeReadInput {
    std::optional<std::string> clipId, mediaRef, reference;
    std::optional<std::int64_t> atFrame;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"clipId", "mediaRef", "atFrame", "reference"};
        return keys;
    }
    static ScopeReadInput decode(const StrictObject& o) {
        return {o.optional<std::string>("clipId"), o.optional<std::string>("mediaRef"), o.optional<std::string>("reference"),
                o.optional<std::int64_t>("atFrame")};
    }
};

// A readout number with at most three decimals, carried as a number.
Json scopeNumber(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
    return Json(std::strtod(text, nullptr));
}

Json scopeTriple(const FrameColorReadout::Vector3& v) { return Json::array({scopeNumber(v[0]), scopeNumber(v[1]), scopeNumber(v[2])}); }

template <std::size_t N>
Json scopeList(const std::array<float, N>& values) {
    Json list = Json::array();
    for (float v : values) list.push_back(scopeNumber(v));
    return list;
}

bool measurable(MediaKind kind) { return kind == MediaKind::video || kind == MediaKind::image; }

Subject assetSubject(const std::string& ref, const std::string& label, const EditorSession& session,
                     const AgentCommandRouter& router) {
    const auto asset = router.resolveMediaAsset(ref, session, label);
    if (!measurable(asset->type))
        throw ToolRefusal("color_scopes measures video and image assets, and " + label + " " + ref + " is " +
                          std::string(mediaKindString(asset->type)) + ".");
    std::error_code ec;
    if (asset->url.empty() || !std::filesystem::is_regular_file(asset->url, ec))
        throw ToolRefusal("The file behind " + ref + " could not be located.");
    Subject subject;
    subject.file = asset->url;
    subject.kind = asset->type;
    subject.seconds = asset->durationSeconds / 2;
    subject.failure = "color_scopes could not measure " + ref + ".";
    return subject;
}

Subject clipSubject(const std::string& clipId, std::optional<std::int64_t> atFrame, const EditorSession& session,
                    const AgentCommandRouter& router) {
    const Clip* found = session.clipLocation(clipId) ? session.findClip(clipId) : nullptr;
    if (!found) throw ToolRefusal("No clip " + clipId + " on the active timeline. timeline_read lists its clips.", RefusalKind::notFound);
    const Clip& clip = *found;
    if (!measurable(clip.mediaType))
        throw ToolRefusal("color_scopes measures video and image clips, and " + clipId + " is " +
                          std::string(mediaKindString(clip.mediaType)) + ".");
    const auto asset = router.resolveMediaAsset(clip.mediaRef, session, "Clip source");
    std::error_code ec;
    if (asset->url.empty() || !std::filesystem::is_regular_file(asset->url, ec))
        throw ToolRefusal("The media file behind clip " + clipId + " could not be located.");
    Subject subject;
    subject.file = asset->url;
    subject.kind = clip.mediaType;
    subject.clip = clip;
    double sourceFrame = 0;
    if (!atFrame) {
        subject.clipFrame = clip.durationFrames / 2;
        sourceFrame = static_cast<double>(clip.trimStartFrame) + std::round(clip.speed * static_cast<double>(clip.durationFrames)) / 2;
    } else {
        std::int64_t offset = 0;
        if (__builtin_sub_overflow(*atFrame, clip.startFrame, &offset))
            throw ToolRefusal("color_scopes.atFrame is outside the frames a timeline supports.");
        subject.clipFrame = std::max<std::int64_t>(std::min(offset, clip.durationFrames - 1), 0);
        sourceFrame = clip.sourceFrameAt(clip.startFrame + subject.clipFrame);
    }
    subject.seconds = sourceFrame / std::max<double>(session.activeTimeline().fps, 1);
    subject.failure = "No frame of clip " + clipId + " could be decoded.";
    return subject;
}

std::shared_ptr<const platform::media::VideoFrame> decodeScopeFrame(const Subject& subject, const MediaReadBackend& backend) {
    try {
        if (subject.kind == MediaKind::image) return ImageFiles::thumbnail(subject.file, 0);
        auto tracks = backend.assets->load(subject.file.string())->tracks(platform::media::MediaType::video);
        if (tracks.empty()) return nullptr;
        TrackPictures pictures(tracks.front(), backend.frames(), 0, 0);
        return pictures.pictureAt(std::max(subject.seconds, 0.0));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The clip's crop at the measured frame, then its effects (every enabled one the picture carries).
render::RgbaImage gradedPicture(render::RgbaImage picture, const Clip& clip, std::int64_t clipFrame,
                                render::TileWorkers& workers) {
    const Crop crop = clip.cropTrack ? sampleKeyframedQuad(clipFrame, *clip.cropTrack, clip.crop) : clip.crop;
    const auto extent = picture.extent();
    const double w = extent.width, h = extent.height;
    if ((crop.left != 0 || crop.top != 0 || crop.right != 0 || crop.bottom != 0) && w > 0 && h > 0) {
        render::PixelRect rect;
        rect.x = extent.x + static_cast<int>(std::lround(crop.left * w));
        rect.y = extent.y + static_cast<int>(std::lround(crop.top * h));
        rect.width = std::max(static_cast<int>(std::lround(std::max(1 - crop.left - crop.right, 0.0) * w)), 1);
        rect.height = std::max(static_cast<int>(std::lround(std::max(1 - crop.top - crop.bottom, 0.0) * h)), 1);
        picture = render::cropImage(picture, rect.intersected(extent).empty() ? extent : rect.intersected(extent));
    }
    if (clip.effects) picture = render::applyClipEffects(std::move(picture), *clip.effects, clipFrame, workers);
    return picture;
}

std::string base64(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

}  // namespace

Plan plan(const EditorSession& session, const ToolArgs& arguments, const AgentCommandRouter& router) {
    const auto input = decodeStrictToolArguments<ScopeReadInput>(arguments, "color_scopes");
    Plan out;
    if (input.clipId) {
        out.subject = clipSubject(*input.clipId, input.atFrame, session, router);
        out.isClip = true;
    } else if (input.mediaRef) {
        out.subject = assetSubject(*input.mediaRef, "Media", session, router);
    } else {
        throw ToolRefusal("color_scopes needs clipId (the clip as graded) or mediaRef (the raw asset).");
    }
    if (input.reference) out.reference = assetSubject(*input.reference, "Reference", session, router);
    return out;
}

Measured measure(const Subject& subject, const MediaReadBackend& backend) {
    const auto frame = decodeScopeFrame(subject, backend);
    if (!frame || frame->width <= 0 || frame->height <= 0) throw ToolRefusal(subject.failure);
    std::shared_ptr<const platform::media::VideoFrame> measured = frame;
    if (subject.clip) {
        render::TileWorkers workers;
        auto picture = gradedPicture(render::imageFromFrame(*frame, workers), *subject.clip, subject.clipFrame, workers);
        measured = render::frameFromImage(picture, picture.extent(), workers);
    }
    const FramePixels pixels{measured->pixels.data(), measured->width, measured->height, measured->stride,
                             FramePixels::Order::bgra};
    auto readout = FrameColorReadout::measure(pixels, kGrid);
    if (!readout)
        throw ToolRefusal(subject.clip ? std::string("color_scopes could not measure that frame.") : subject.failure);
    return {*readout, ImageFiles::jpegData(*measured, 0.8)};
}

Json scopeReadoutJSON(const FrameColorReadout& r) {
    return {{"luma",
             {{"black", scopeNumber(r.luminance.black)},
              {"white", scopeNumber(r.luminance.white)},
              {"mean", scopeNumber(r.luminance.mean)},
              {"clipLowPct", scopeNumber(r.luminance.clipped[0] * 100)},
              {"clipHighPct", scopeNumber(r.luminance.clipped[1] * 100)},
              {"histogram16", scopeList(r.luminance.histogram)}}},
            {"zones",
             {{"shadows", scopeTriple(r.channels.shadows)},
              {"mids", scopeTriple(r.channels.midtones)},
              {"highs", scopeTriple(r.channels.highlights)}}},
            {"balance", {{"warmCool", scopeNumber(r.chroma.warmth)}, {"greenMagenta", scopeNumber(r.chroma.tint)}}},
            {"meanRGB", scopeTriple(r.channels.mean)},
            {"blackRGB", scopeTriple(r.channels.black)},
            {"whiteRGB", scopeTriple(r.channels.white)},
            {"saturation", scopeNumber(r.chroma.saturation)},
            {"hueHistogram12", scopeList(r.chroma.histogram)},
            {"colorfulPct", scopeNumber(r.chroma.colorfulFraction * 100)}};
}

Json scopeGap(const FrameColorReadout& s, const FrameColorReadout& r) {
    const auto difference = [](const FrameColorReadout::Vector3& a, const FrameColorReadout::Vector3& b) {
        return FrameColorReadout::Vector3{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    };
    const float black = s.luminance.black - r.luminance.black;
    const float warmth = s.chroma.warmth - r.chroma.warmth;
    const float tint = s.chroma.tint - r.chroma.tint;
    const float saturation = s.chroma.saturation - r.chroma.saturation;
    Json hints = Json::array();
    const auto hint = [&hints](float gap, float threshold, const char* above, const char* below) {
        if (std::fabs(gap) > threshold) hints.push_back(gap > 0 ? above : below);
    };
    hint(black, 0.03f, "Lower adjustments.blacks, or bring adjustments.shadows down: the black point sits above the reference.",
         "Raise adjustments.blacks: the black point sits below the reference.");
    hint(warmth, 0.03f, "Lower adjustments.temperature: the frame reads warmer than the reference.",
         "Raise adjustments.temperature: the frame reads cooler than the reference.");
    hint(tint, 0.02f, "Move adjustments.tint down, toward magenta: the frame reads greener than the reference.",
         "Move adjustments.tint up, toward green: the frame reads more magenta than the reference.");
    hint(saturation, 0.03f, "Lower adjustments.saturation: the frame is more saturated than the reference.",
         "Raise adjustments.saturation: the frame is less saturated than the reference.");
    return {{"lumaBlack", scopeNumber(black)},
            {"lumaWhite", scopeNumber(s.luminance.white - r.luminance.white)},
            {"lumaMean", scopeNumber(s.luminance.mean - r.luminance.mean)},
            {"warmCool", scopeNumber(warmth)},
            {"greenMagenta", scopeNumber(tint)},
            {"saturation", scopeNumber(saturation)},
            {"shadowsRGB", scopeTriple(difference(s.channels.shadows, r.channels.shadows))},
            {"midsRGB", scopeTriple(difference(s.channels.midtones, r.channels.midtones))},
            {"highsRGB", scopeTriple(difference(s.channels.highlights, r.channels.highlights))},
            {"hints", std::move(hints)}};
}

ToolReply reply(const Plan& plan, const Measured& subject, const std::optional<Measured>& reference) {
    std::vector<ToolReplyBlock> blocks;
    if (subject.jpeg) blocks.push_back(ToolReplyBlock::makeImage(base64(*subject.jpeg), "image/jpeg"));
    Json data = {{plan.isClip ? "clip" : "media", scopeReadoutJSON(subject.readout)}};
    if (reference) {
        if (reference->jpeg) blocks.push_back(ToolReplyBlock::makeImage(base64(*reference->jpeg), "image/jpeg"));
        data["reference"] = scopeReadoutJSON(reference->readout);
        data["gap"] = scopeGap(subject.readout, reference->readout);
    }
    std::string text;
    try {
        text = data.dump();
    } catch (const std::exception&) {
        throw ToolRefusal("color_scopes could not encode its readout.");
    }
    blocks.push_back(ToolReplyBlock::makeText(std::move(text)));
    return ToolReply{std::move(blocks), false, std::nullopt};
}

}  // namespace ColorScopes

void addColorScopesTool(AgentToolTable& table, std::shared_ptr<const MediaReadBackend> backend) {
    table.add(ToolWireName::colorScopes, [backend](ToolCall& call, ToolOutcome outcome) {
        auto plan = std::make_shared<ColorScopes::Plan>(ColorScopes::plan(call.session, call.arguments, call.router));
        auto post = mainThreadPoster(call.session);
        MediaDecode::decodeQueue().submit([plan, backend, post, outcome = std::move(outcome)]() mutable {
            std::optional<ToolReply> reply;
            std::exception_ptr error;
            try {
                const auto subject = ColorScopes::measure(plan->subject, *backend);
                std::optional<ColorScopes::Measured> reference;
                if (plan->reference) reference = ColorScopes::measure(*plan->reference, *backend);
                reply = ColorScopes::reply(*plan, subject, reference);
            } catch (...) {
                error = std::current_exception();
            }
            post([reply = std::move(reply), error, outcome = std::move(outcome)]() mutable { outcome(std::move(reply), error); });
        });
    });
}

}  // namespace klavora::editor
