#pragma once
// Small text rules shared by the configuration code.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::config {

// Lines split at line feeds (a CR before one goes with it), trimmed, blank ones dropped.
std::vector<std::string> trimmed_lines(std::string_view text);
// The whole content of a regular file (links followed); nothing when it cannot be read.
std::optional<std::string> read_file_text(const std::filesystem::path& path);
// As read_file_text, and nothing when the content is not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace klavora::config
