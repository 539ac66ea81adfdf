#pragma once
// The managed binary store under the application data folder: the bin folder of links, the
// version folders the links point into, the metadata recorded for each installed version, and the
// checks that tell whether an installed copy is still the recorded one.
//
//   <app data>/bin/<executable>                         link to the program in use
//   <app data>/agent-binaries/<identifier>/<version>/   the programs of one version
//   <app data>/agent-binaries/.meta/<identifier>-<version>.json

#include "src/agents/agent_binaries/provider.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klavora::agent_binaries {

namespace stdfs = std::filesystem;

struct CompanionMetadata {
    std::string name;
    std::string sha256;
    std::uint64_t size = 0;
    std::uint64_t verified_mtime_unix_ms = 0;
};

struct BinaryMetadata {
    std::string sha256;
    std::uint64_t size = 0;
    std::uint64_t downloaded_at_unix_ms = 0;
    std::uint64_t verified_mtime_unix_ms = 0;
    std::optional<std::uint64_t> source_mtime_unix_ms;
    std::vector<CompanionMetadata> companions;
};

// Two-space indented JSON, keys in record order, no trailing newline.
std::string metadata_json(const BinaryMetadata& metadata);
// Throws AppError (json) for malformed text, missing keys or repeated keys.
BinaryMetadata parse_metadata(std::string_view text);

using Companions = std::vector<std::pair<std::string, stdfs::path>>;

stdfs::path bin_dir(const stdfs::path& app_data);
stdfs::path runtime_root(const stdfs::path& app_data);
stdfs::path link_path(const stdfs::path& app_data, AgentProvider provider);

// Letters, digits, "-", "." and "_" kept, anything else one "-", "-" trimmed; "remote" when empty.
std::string sanitize_version(std::string_view version);
stdfs::path metadata_path(const stdfs::path& app_data, AgentProvider provider, std::string_view version);
// 1 to 128 bytes of ASCII letters, digits, "-", "." and "_", not starting with ".".
bool valid_companion_name(std::string_view name);

std::string sha256_file(const stdfs::path& path);  // lower-case hex; throws AppError (io)
std::optional<std::uint64_t> file_mtime_unix_ms(const stdfs::path& path);
// The version folder the path (or, for a link, its stored target) lies in.
std::optional<std::string> managed_version_for_path(const stdfs::path& path);

// Records the program and companion files as they are now; replaces the metadata file atomically.
void write_metadata(const stdfs::path& app_data, AgentProvider provider, std::string_view version,
                    const stdfs::path& program, std::optional<std::uint64_t> source_mtime_unix_ms,
                    const Companions& companions);
// Throws AppError saying what differs from the recorded metadata.
void verify_metadata(const stdfs::path& app_data, AgentProvider provider, const stdfs::path& path);

// "Executable path does not exist" / "... is not a file" / "... is not executable", or none.
std::optional<std::string> executable_error(const stdfs::path& path);
// A native program is at least 1 MiB with an ELF, Mach-O or PE header; none when it cannot be examined.
std::optional<std::string> native_executable_error(const stdfs::path& path);

// Copies under a temporary name beside `destination`, sets mode 0755, renames into place.
void copy_executable(const stdfs::path& source, const stdfs::path& destination);
// Creates or replaces a symbolic link in one step.
void link_binary(const stdfs::path& target, const stdfs::path& link);
// Points the bin folder at `program` and its companions; removes companion links the new version
// lacks. Returns the provider's link.
stdfs::path link_agent_runtime(const stdfs::path& app_data, AgentProvider provider, const stdfs::path& program,
                               const Companions& companions);
bool managed_agent_link_is_valid(const stdfs::path& app_data, AgentProvider provider, const stdfs::path& link);

// The version a managed link points at, when its target is a file directly inside a version folder of
// this provider under `root`.
std::optional<std::string> runtime_version_for_link(const stdfs::path& root, AgentProvider provider,
                                                    const stdfs::path& link);
std::vector<std::string> managed_companion_names(const std::vector<CompanionMetadata>& companions);
// Flushes the folder's entries to stable storage. Throws AppError (io).
void sync_runtime_dir(const stdfs::path& folder);
std::vector<stdfs::path> dedupe_paths(std::vector<stdfs::path> paths);
// The first candidate that is an executable native program.
std::optional<stdfs::path> first_native_agent_source(const std::vector<stdfs::path>& candidates);
// "Not enough disk space to install {}. Free up some space and try again."
std::string disk_full_message(AgentProvider provider);

// The application's own version ("0.1.0").
std::string package_version();

// A decimal number with an optional leading "+", up to 19 digits.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);
// A fresh version 4 UUID, lower-case and hyphenated.
std::string uuid_v4();

// JSON that refuses repeated keys; throws AppError (json).
nlohmann::ordered_json parse_strict_json(std::string_view text);
// Writes `bytes` to `temp`, flushes it and renames it over `target`; the temporary file is removed
// when anything fails. Throws AppError (io).
void write_and_rename(const stdfs::path& temp, const stdfs::path& target, std::string_view bytes, mode_t mode = 0644);

}  // namespace klavora::agent_binaries
