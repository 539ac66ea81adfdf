#pragma once
// The project's media library as a delivery sees it: one entry per media reference with the file it
// names (already resolved against the project package by the session), taken when the job starts.
// A plain value, safe to read from any thread.

#include "KlavoraEditor/core/model/MediaKind.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

struct AssetManifestEntry {
    std::string id;  // the media reference
    std::string name;
    MediaKind type = MediaKind::video;
    double duration = 0;  // seconds
    std::optional<int64_t> sourceWidth;
    std::optional<int64_t> sourceHeight;
    std::optional<double> sourceFPS;
    std::optional<bool> hasAudio;
    std::optional<std::filesystem::path> url;  // none when the entry names no usable file
};

struct AssetResolver {
    std::vector<AssetManifestEntry> entries;
    std::optional<std::filesystem::path> packageRoot;

    // The first entry with that id.
    const AssetManifestEntry* manifestEntry(const std::string& mediaRef) const;
    std::optional<std::filesystem::path> assetEntryFileURL(const std::string& mediaRef) const;
    // The entry's file only when something exists at its path now.
    std::optional<std::filesystem::path> existingAssetEntryFileURL(const std::string& mediaRef) const;
    // Media reference to file, for every entry that names one.
    std::map<std::string, std::filesystem::path> fileURLs() const;
};

}  // namespace klavora::editor
