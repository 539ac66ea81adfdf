#pragma once
// A library item as `library.json` stores it: one entry per asset, with where its file lies (inside
// the package as a relative path, elsewhere as an absolute one) and the facts read from the file.

#include "KlavoraEditor/engine/session/LibraryAsset.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace klavora::editor {

// The entry that persists the asset. Its source is the path relative to the project when the file
// lies inside the project folder, else the absolute path.
nlohmann::json manifestEntry(const LibraryAsset& asset, const std::optional<std::filesystem::path>& projectURL);

// The entry rewritten for the asset: keys this editor does not know are kept from the stored entry.
nlohmann::json mergedManifestEntry(const nlohmann::json& stored, nlohmann::json fresh);

// The live library item of an entry; its file resolved against the package (nothing when the
// entry names no usable file). None for an entry without an id.
std::shared_ptr<LibraryAsset> libraryAssetFromEntry(const nlohmann::json& entry,
                                                    const std::optional<std::filesystem::path>& package);

// "preparing", "generating", "downloading", "rendering", "failed: <message>"; none when settled.
std::optional<std::string> generationStatusText(const LibraryAsset& asset);

// Entry ids whose file cannot be found: a relative entry without a package, one that leaves the
// package (through ".." or a symbolic link) or one without a file there; an absolute entry without
// a file at its path.
std::set<std::string> missingManifestEntryIds(const nlohmann::json& entries,
                                              const std::optional<std::filesystem::path>& package);

// The entries of a manifest value (an empty array when there are none).
const nlohmann::json& manifestEntries(const std::optional<nlohmann::json>& manifest);

} // namespace klavora::editor
