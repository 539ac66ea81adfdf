#include "KlavoraEditor/agent/mediatools/MediaInspectionRequest.h"

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/core/foundation/JsonNumberRounding.h"
#include "KlavoraEditor/core/model/UnicodeText.h"
#include "KlavoraEditor/engine/mediaservices/ImageFiles.h"
#include "KlavoraEditor/engine/mediaservices/SpeechTranscripts.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include <cmath>
#include <system_error>

namespace klavora::editor {

namespace {

const std::set<std::string>& acceptedKeys() {
    static const std::set<std::string> keys{"mediaRef", "clipId", "maxFrames", "startSeconds",
                                            "endSeconds", "wordTimestamps", "overview", "language"};
    return keys;
}

std::string stageWord(LibraryAsset::GenerationStage stage) {
    switch (stage) {
    case LibraryAsset::GenerationStage::preparing: return "preparing";
    case LibraryAsset::GenerationStage::generating: return "generating";
    case LibraryAsset::GenerationStage::downloading: return "downloading";
    case LibraryAsset::GenerationStage::rendering: return "rendering";
    case LibraryAsset::GenerationStage::failed: return "failed";
    case LibraryAsset::GenerationStage::none: break;
    }
    return "none";
}

double roundedTo3(double value) { return std::round(value * 1000) / 1000; }

}  // namespace

std::optional<std::string> shortenedPrompt(const std::optional<std::string>& prompt) {
    if (!prompt || prompt->empty()) return std::nullopt;
    if (userPerceivedLength(*prompt) <= 100) return prompt;
    return userPerceivedPrefix(*prompt, 100) + "\u2026";
}

std::optional<std::string> manifestPrompt(const EditorSession& session, const std::string& assetId) {
    if (!session.mediaManifest || !session.mediaManifest->is_object()) return std::nullopt;
    auto entries = session.mediaManifest->find("entries");
    if (entries == session.mediaManifest->end() || !entries->is_array()) return std::nullopt;
    for (const auto& entry : *entries) {
        if (!entry.is_object() || entry.value("id", nlohmann::json()) != assetId) continue;
        auto input = entry.find("generationInput");
        if (input == entry.end() || !input->is_object()) return std::nullopt;
        auto prompt = input->find("prompt");
        if (prompt == input->end() || !prompt->is_string()) return std::nullopt;
        return prompt->get<std::string>();
    }
    return std::nullopt;
}

MediaInspectionRequest makeMediaInspectionRequest(const ToolArgs& arguments, EditorSession& session,
                                                  const AgentCommandRouter& router) {
    rejectUnknownToolArguments(arguments, acceptedKeys(), "media_view");
    const std::string mediaRef = toolArgumentString("mediaRef", arguments);
    MediaInspectionRequest request;
    request.arguments = arguments;
    request.asset = router.resolveMediaAsset(mediaRef, session, "Media asset");
    checkAssetAvailable(*request.asset);
    if (auto clipId = toolArgumentOptionalString("clipId", arguments)) {
        auto location = session.clipLocation(*clipId);
        if (!location)
            throw ToolRefusal("No clip " + *clipId + " on the active timeline. timeline_read lists its clips.",
                              ToolRefusal::Kind::notFound);
        const Timeline& timeline = session.activeTimeline();
        const Clip& clip = timeline.tracks[location->trackIndex].clips[location->clipIndex];
        if (clip.mediaRef != mediaRef)
            throw ToolRefusal("Clip " + *clipId + " plays " + clip.mediaRef + ", not " + mediaRef +
                              "; pass the mediaRef that clip uses.");
        request.mapping = MediaTimelineMapping{clip, timeline.fps};
    }
    if (auto language = toolArgumentOptionalString("language", arguments)) {
        std::optional<std::string> locale;
        try {
            locale = TranscriptStore::shared().supportedLocale(*language);
        } catch (const std::exception& error) {
            throw ToolRefusal(std::string("media_view: ") + error.what());
        }
        if (!locale)
            throw ToolRefusal("media_view: this system's on-device recognizer does not support language '" + *language +
                              "'.");
        request.preferredLocale = locale;
    }
    return request;
}

void checkAssetAvailable(const LibraryAsset& asset) {
    std::error_code ec;
    if (std::filesystem::exists(asset.url, ec)) return;
    switch (asset.generationStatus) {
    case LibraryAsset::GenerationStage::none:
        throw ToolRefusal("The media file " + asset.url.filename().string() + " is missing from disk.");
    case LibraryAsset::GenerationStage::failed:
        throw ToolRefusal("Asset " + asset.id + " never finished: " + asset.generationFailure);
    default:
        throw ToolRefusal("Asset " + asset.id + " is still " + stageWord(asset.generationStatus) +
                          ". Poll media_list until its generationStatus is gone, then look again.");
    }
}

nlohmann::json assetDetails(const LibraryAsset& asset, const EditorSession& session) {
    nlohmann::json details{{"id", asset.id},
                           {"name", asset.name},
                           {"type", std::string(mediaKindString(asset.type))},
                           {"durationSeconds", roundedTo3(asset.durationSeconds)},
                           {"fileName", asset.url.filename().string()}};
    if (asset.generationStatus == LibraryAsset::GenerationStage::failed)
        details["generationStatus"] = "failed: " + asset.generationFailure;
    else if (asset.generationStatus != LibraryAsset::GenerationStage::none)
        details["generationStatus"] = stageWord(asset.generationStatus);
    if (asset.sourceWidth) details["width"] = *asset.sourceWidth;
    if (asset.sourceHeight) details["height"] = *asset.sourceHeight;
    if (asset.sourceFPS) details["fps"] = *asset.sourceFPS;
    if (auto prompt = shortenedPrompt(manifestPrompt(session, asset.id))) details["prompt"] = *prompt;
    return details;
}

std::optional<nlohmann::json> imageProperties(const std::filesystem::path& file) {
    auto props = ImageFiles::properties(file);
    if (!props) return std::nullopt;
    nlohmann::json out = nlohmann::json::object();
    if (props->pixelWidth) out["pixelWidth"] = *props->pixelWidth;
    if (props->pixelHeight) out["pixelHeight"] = *props->pixelHeight;
    if (props->orientation) out["orientation"] = *props->orientation;
    if (props->depth) out["depth"] = *props->depth;
    if (props->colorModel) out["colorModel"] = *props->colorModel;
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<InspectionWindow> inspectionWindow(const ToolArgs& arguments, double duration) {
    const auto givenStart = toolArgumentOptionalNumber("startSeconds", arguments);
    const auto givenEnd = toolArgumentOptionalNumber("endSeconds", arguments);
    if (!givenStart && !givenEnd) return std::nullopt;
    const double start = givenStart && *givenStart > 0 ? *givenStart : 0;
    const double end = givenEnd ? std::min(*givenEnd, duration) : duration;
    if (start < end) return InspectionWindow{start, end};
    throw ToolRefusal("The window [" + doubleDescription(start) + ", " + doubleDescription(end) +
                      "] seconds is empty on media that lasts " + doubleDescription(duration) + "s.");
}

std::optional<std::string> encodeToolReplyText(const nlohmann::json& reply) {
    try {
        return jsonValueFromFoundation(reply, 3).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace klavora::editor
