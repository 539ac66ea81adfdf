#pragma once
// A fingerprint (size and modification time) of every file the application ships under
// <resources>/sidecar/vendor, written at each start to <app data>/.bin-source-markers.json.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace klavora::agent_binaries {

struct Fingerprint {
    std::uint64_t size = 0;
    std::uint64_t modified_ms = 0;
};

struct MarkersFile {
    std::string generated_at;
    std::string app_version;
    std::map<std::string, Fingerprint> files;  // path relative to the vendor folder
};

// Throws AppError.
MarkersFile write_for_resources(const std::filesystem::path& app_data, const std::filesystem::path& resource_dir);

}  // namespace klavora::agent_binaries
