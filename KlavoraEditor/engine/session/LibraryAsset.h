#pragma once
// One media library item of the open project, shared by reference between the session and views.

#include "KlavoraEditor/core/model/MediaKind.h"
#include "KlavoraEditor/engine/session/AssetSmoothing.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace klavora::editor {

// The recorded input of a generated asset, as far as the session reads it.
struct GenerationSpec {
    std::string model;
    std::optional<double> createdAt;  // seconds since 2001-01-01 00:00:00 UTC
    bool operator==(const GenerationSpec&) const = default;
};

// How an import that keeps its media inside the package was started; while present the file
// travels with the package when it moves.
struct AssetIntakeInput {
    std::optional<std::string> sourceURL;
    std::optional<std::string> sourcePath;
    std::optional<double> createdAt;  // seconds since 2001-01-01 00:00:00 UTC
    bool operator==(const AssetIntakeInput&) const = default;
};

class LibraryAsset {
public:
    enum class GenerationStage { none, failed, preparing, generating, downloading, rendering };

    std::string id;
    std::filesystem::path url;
    MediaKind type = MediaKind::video;
    std::string name;
    double durationSeconds = 0;
    std::optional<int64_t> sourceWidth;
    std::optional<int64_t> sourceHeight;
    std::optional<double> sourceFPS;
    bool hasAudio = false;
    GenerationStage generationStatus = GenerationStage::none;
    std::string generationFailure;          // message of a failed generation
    bool awaitingGeneration = false;        // a generation was requested and has not produced media
    std::optional<std::string> folderId;
    std::optional<AssetSmoothing> smoothing;  // set on smoothed copies
    std::optional<GenerationSpec> generationInput;
    // The stored generation request as the manifest holds it, kept whole so rewrites lose nothing.
    std::optional<nlohmann::json> generationInputRecord;
    std::optional<AssetIntakeInput> importInput;
    std::optional<std::string> pendingDownloadURL;
    std::optional<std::string> cachedRemoteURL;
    std::optional<double> cachedRemoteURLExpiresAt;
    std::optional<std::string> thumbnailPNG;  // a small still, when one was read
    // Called when what the asset renders changes; the session installs it.
    std::function<void()> onRenderIdentityChange;

    bool isGenerationInProgress() const {
        return generationStatus == GenerationStage::preparing || generationStatus == GenerationStage::generating ||
               generationStatus == GenerationStage::downloading || generationStatus == GenerationStage::rendering;
    }
    bool isGenerationPending() const { return awaitingGeneration; }
    void renderIdentityChanged() const {
        if (onRenderIdentityChange) onRenderIdentityChange();
    }
};

} // namespace klavora::editor
