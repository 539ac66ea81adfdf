#pragma once
// Writes one dotted key of one layer file: read, change, write a temporary file, rename; all
// writes of the process take turns.

#include "src/workspaces/config/toml_doc.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace klavora::config {

namespace stdfs = std::filesystem;

struct WriteScope {
    enum class Kind { Global, ProjectShared, ProjectLocal };
    Kind kind = Kind::Global;
    stdfs::path root;  // the project root of the two project scopes

    static WriteScope global() { return {}; }
    static WriteScope project_shared(stdfs::path root) { return {Kind::ProjectShared, std::move(root)}; }
    static WriteScope project_local(stdfs::path root) { return {Kind::ProjectLocal, std::move(root)}; }
};

// The one lock every write takes.
std::mutex& write_lock();

// No value removes the key. Throws std::runtime_error with "create {}: {}", "parse {}: {}",
// "serialize: {}", "write {}: {}" or "rename {} → {}: {}".
void set_field(const WriteScope& scope, const std::string& key_path, const std::optional<TomlValue>& value);

// Creates the project's `.klavora` folder and tells git to ignore all of it but the shared
// settings.toml. Throws std::runtime_error("create {}: {}") when the folder cannot be made.
void scaffold_dir(const stdfs::path& root);

// Adds `line` to the repository's exclude file unless it is there already; false when the
// folder is no repository or the file cannot be written.
bool ensure_git_exclude_line(const stdfs::path& repo, const std::string& line);

}  // namespace klavora::config
