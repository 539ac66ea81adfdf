#include "KlavoraEditor/agent/mediatools/AgentBackgroundRemoval.h"

#include "KlavoraEditor/agent/catalogue/SchemaBuilders.h"
#include "KlavoraEditor/agent/cliptools/ClipReplaceTool.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/core/model/ClipDerivationError.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor::AgentBackgroundRemoval {

namespace {

constexpr const char* kNotAvailable = "Choose one available image or video clip. Open a nested timeline to process its source.";
constexpr const char* kCutoutAsset = "Import the completed cutout as a different, ready asset of the same media kind.";
constexpr const char* kChangedWhileChecking = "The clip or media changed while checking the result. No clips were changed.";
constexpr const char* kPrepareNote =
    "Generate from this entire original file with Klavora CLI remove-background or cloud MCP "
    "remove_image_background/remove_video_background. Quote first and retain the operation id on retries. PNG "
    "imports directly. VP9 WebM needs an alpha-preserving MOV conversion with the libvpx-vp9 decoder before import; do "
    "not rename it or use H.264. Import the completed result, then apply with clipId, sourceToken and assetId. The "
    "editor does not submit or bill jobs. Originals and linked sound stay unchanged.";

std::string shown(const EditorSession& session, const std::string& id) {
    const auto display = AgentShortIdentifiers::displayIdentifiers(AgentShortIdentifiers::knownIdentifiers(session));
    auto it = display.find(id);
    return it == display.end() ? id : it->second;
}

std::shared_ptr<LibraryAsset> assetOf(const EditorSession& session, const std::string& id) {
    auto it = session.mediaAssetsById().find(id);
    return it == session.mediaAssetsById().end() ? nullptr : it->second;
}

std::optional<std::filesystem::path> fileOf(const EditorSession& session, const std::string& mediaRef) {
    const auto files = session.resolveManifestEntryURLs();
    auto it = files.find(mediaRef);
    return it == files.end() ? std::nullopt : std::optional(it->second);
}

}  // namespace

nlohmann::json operationSchema() {
    return serviceOperationEntry(
        "background_removal",
        {{"type", "object"},
         {"properties",
          {{"action", {{"type", "string"}, {"enum", {"prepare", "apply"}}}},
           {"clipId", {{"type", "string"}}},
           {"sourceToken", {{"type", "string"}, {"description", "apply: unchanged token from prepare."}}},
           {"assetId",
            {{"type", "string"}, {"description", "apply: imported transparent PNG or alpha MOV from the whole source."}}}}},
         {"required", {"action", "clipId"}},
         {"additionalProperties", false}});
}

std::string admit(const ToolArgs& parameters) {
    const std::string action = toolArgumentString("action", parameters);
    if (action != "prepare" && action != "apply") throw ToolRefusal("Choose prepare or apply.");
    rejectUnknownToolArguments(parameters,
                               action == "prepare" ? std::set<std::string>{"action", "clipId"}
                                                   : std::set<std::string>{"action", "clipId", "sourceToken", "assetId"},
                               "background_removal");
    return action;
}

BackgroundRemovalHandoff::Source readSource(const EditorSession& session, const std::string& clipId) {
    const Clip* clip = session.findClip(clipId);
    if (!clip || (clip->mediaType != MediaKind::video && clip->mediaType != MediaKind::image) ||
        clip->sourceClipType == MediaKind::sequence || clip->solidColorHex || session.clipMediaIsUnavailable(*clip))
        throw ToolRefusal(kNotAvailable);
    auto asset = assetOf(session, clip->mediaRef);
    const auto file = fileOf(session, clip->mediaRef);
    if ((asset && asset->isGenerationInProgress()) || !file) throw ToolRefusal(kNotAvailable);
    BackgroundRemovalHandoff::Source source{session.editorSessionID, session.activeTimeline().id, *clip, file->string(), {}};
    try {
        source.stamp = BackgroundRemovalHandoff::readSourceStamp(*file);
    } catch (const ClipDerivationError& error) {
        throw ToolRefusal(error.what());
    }
    return source;
}

nlohmann::json prepare(const EditorSession& session, const ToolArgs& parameters) {
    const auto source = readSource(session, AgentShortIdentifiers::resolveOutsideRecipe(toolArgumentString("clipId", parameters), session));
    auto original = assetOf(session, source.clip.mediaRef);
    if (!original) throw ToolRefusal("The original media is no longer available.");
    return {{"clipId", shown(session, source.clip.id)},
            {"sourceToken", source.token()},
            {"kind", source.clip.mediaType == MediaKind::image ? "image" : "video"},
            {"source",
             {{"path", source.path},
              {"assetId", shown(session, original->id)},
              {"bytes", source.stamp.size.value_or(0)},
              {"durationSeconds", original->durationSeconds},
              {"width", original->sourceWidth.value_or(0)},
              {"height", original->sourceHeight.value_or(0)}}},
            {"note", kPrepareNote}};
}

ToolReply apply(EditorSession& session, AgentCommandRouter& router, const ToolArgs& parameters) {
    const auto source = readSource(session, AgentShortIdentifiers::resolveOutsideRecipe(toolArgumentString("clipId", parameters), session));
    auto original = assetOf(session, source.clip.mediaRef);
    if (!original) throw ToolRefusal("The original media is no longer available.");
    if (toolArgumentString("sourceToken", parameters) != source.token())
        throw ToolRefusal("The source or clip changed after preparation. Prepare again and review the existing result "
                          "before generating another paid job.");
    const std::string assetId = AgentShortIdentifiers::resolveOutsideRecipe(toolArgumentString("assetId", parameters), session);
    auto cutout = assetOf(session, assetId);
    const auto cutoutFile = fileOf(session, assetId);
    if (!cutout || cutout == original || cutout->type != source.clip.mediaType ||
        cutout->generationStatus != LibraryAsset::GenerationStage::none || cutout->awaitingGeneration || !cutoutFile ||
        cutoutFile->string() == source.path)
        throw ToolRefusal(kCutoutAsset);

    BackgroundRemovalHandoff::Picture picture;
    SourceStamp cutoutStamp;
    try {
        cutoutStamp = BackgroundRemovalHandoff::readSourceStamp(*cutoutFile);
        if (!session.mediaReads) throw ClipDerivationError(kCutoutAsset);
        picture = BackgroundRemovalHandoff::probeCutout(*cutoutFile, source.clip.mediaType, *session.mediaReads);
    } catch (const ClipDerivationError& error) {
        throw ToolRefusal(error.what());
    }
    if (!picture.hasAlpha)
        throw ToolRefusal("This result has no alpha channel. Import the transparent PNG or convert the original WebM "
                          "with alpha preserved.");
    const auto width = original->sourceWidth.value_or(0);
    const auto height = original->sourceHeight.value_or(0);
    if (width < 1 || height < 1 || picture.width <= 0 || picture.height <= 0 ||
        std::fabs(picture.width / picture.height - static_cast<double>(width) / static_cast<double>(height)) >= 0.001)
        throw ToolRefusal("The cutout's aspect ratio differs from the original. Keep the original canvas when preparing "
                          "the result.");
    if (picture.duration) {
        const double tolerance = std::max(1.0 / static_cast<double>(std::max<int64_t>(session.activeTimeline().fps, 1)), 0.05);
        const double length = *picture.duration;
        if (!std::isfinite(length) || !std::isfinite(original->durationSeconds) || original->durationSeconds <= 0 ||
            std::fabs(length - original->durationSeconds) > tolerance ||
            std::fabs(cutout->durationSeconds - length) > tolerance)
            throw ToolRefusal("The cutout must cover the entire original source at the same timing. A trimmed or retimed "
                              "result cannot replace this source safely.");
    }

    // Nothing may have moved while the files were read.
    const Clip* now = session.findClip(source.clip.id);
    if (session.previewSessionClosed || session.editorSessionID != source.epoch ||
        session.activeTimeline().id != source.timelineId || !now || !(*now == source.clip) ||
        fileOf(session, source.clip.mediaRef) != std::optional(std::filesystem::path(source.path)) ||
        !(SourceStamp::of(source.path) == source.stamp) || !(SourceStamp::of(*cutoutFile) == cutoutStamp) ||
        assetOf(session, assetId) != cutout || fileOf(session, assetId) != cutoutFile ||
        router.currentSession() != &session)
        throw ToolRefusal(kChangedWhileChecking);

    const ToolArgs replacement = {{"clipIds", {source.clip.id}}, {"mediaRef", assetId}, {"trim", "keep"}, {"linkedAudio", "keep"}};
    std::optional<ToolReply> reply;
    router.performAgentEdit(session, "Remove Background", [&] { reply = clipsReplace(session, replacement, router); });
    return AgentShortIdentifiers::replyWithShortIds(*reply, session);
}

}  // namespace klavora::editor::AgentBackgroundRemoval
