#pragma once
// A media_view call checked and turned into what its handlers work from: the library asset, an
// optional clip mapping and recognition locale; the availability check of the asset's file; the
// asset's details that every reply starts from; an image file's properties; the optional time window;
// and the reply text encoding of the media tools (keys sorted, reals rounded to 3 places). Main thread.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

struct MediaTimelineMapping {
    Clip clip;
    std::int64_t fps = 0;
};

struct MediaInspectionRequest {
    ToolArgs arguments;
    std::shared_ptr<LibraryAsset> asset;
    std::optional<MediaTimelineMapping> mapping;
    std::optional<std::string> preferredLocale;
};

struct InspectionWindow {
    double start = 0;
    double end = 0;
};

// Throws ToolRefusal.
MediaInspectionRequest makeMediaInspectionRequest(const ToolArgs& arguments, EditorSession& session,
                                                  const AgentCommandRouter& router);
void checkAssetAvailable(const LibraryAsset& asset);
nlohmann::json assetDetails(const LibraryAsset& asset, const EditorSession& session);
std::optional<nlohmann::json> imageProperties(const std::filesystem::path& file);
std::optional<InspectionWindow> inspectionWindow(const ToolArgs& arguments, double duration);
// None when the value cannot be written.
std::optional<std::string> encodeToolReplyText(const nlohmann::json& reply);

// The generation prompt the library keeps for an asset, shortened to 100 characters and "…".
std::optional<std::string> shortenedPrompt(const std::optional<std::string>& prompt);
// The stored generation prompt of an asset's manifest entry.
std::optional<std::string> manifestPrompt(const EditorSession& session, const std::string& assetId);

}  // namespace klavora::editor
