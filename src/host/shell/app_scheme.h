#pragma once
// The application's own URI scheme: pages are served from <resource dir>/ui, and only pages of
// this scheme may call commands.

#include <filesystem>
#include <optional>
#include <string_view>

namespace klavora::shell {

inline constexpr std::string_view kAppScheme = "klavora";

// The file a request path names inside `ui_root` ("/" and "" name index.html), or none when the
// path is malformed or leads outside the root (also through symbolic links).
std::optional<std::filesystem::path> resolve_app_path(const std::filesystem::path& ui_root, std::string_view uri_path);

// The content type served for a file, by its extension.
std::string_view mime_type_for(const std::filesystem::path& file);

// True for a URI of the application's scheme ("klavora://...").
bool is_app_origin(std::string_view uri);

}  // namespace klavora::shell
