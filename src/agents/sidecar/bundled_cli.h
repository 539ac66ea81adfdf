#pragma once
// The product's command-line tool shipped in the resources: which copy is authoritative and what
// version it is, checked against the manifest beside it before the sidecar is told to use it.

#include "src/agents/agent_binaries/store.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::sidecar {

struct BundledKlavoraCliManifest {
    std::uint32_t schema_version = 0;
    std::string name;
    std::string version;
    std::uint64_t size = 0;
    std::string sha256;
};

struct BundledKlavoraCli {
    std::string path;      // canonical, valid UTF-8, free of instruction-unsafe characters
    std::string version;   // the manifest's, which the tool itself reported
};

// The tool under <resources>/sidecar/vendor/{path/,,bin/}klavora, the first that is a regular file.
std::optional<std::filesystem::path> bundled_klavora_cli_source(const std::filesystem::path& resource_dir);

// Reads and validates "klavora-cli-manifest.json" beside the tool or in the folder above it.
// Throws AppError.
BundledKlavoraCliManifest read_bundled_klavora_cli_manifest(const std::filesystem::path& tool);

// The version a tool printed: the last blank-separated token without leading "v"s.
std::optional<std::string> parse_reported_cli_version(std::string_view output);

// Checks the tool against its manifest and runs it once with "--version". Throws AppError saying
// why the tool cannot be trusted.
BundledKlavoraCli resolve_authoritative_klavora_cli(const std::filesystem::path& resource_dir,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The program-file checks and file digest are the managed binary store's.
using agent_binaries::executable_error;
using agent_binaries::native_executable_error;
using agent_binaries::sha256_file;

// True for a character below U+0020, U+007F to U+009F, '<', '>' or '`'.
bool has_instruction_unsafe_character(std::string_view utf8);

}  // namespace klavora::sidecar
