#pragma once
// Copies a media file that the product's own web service hosts into a workspace's "media" folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::fs_commands {

// The product's own web domain: links on it or its subdomains are trusted.
inline constexpr std::string_view kTrustedMediaDomain = "klavora.app";

struct DownloadOptions {
    std::string trusted_domain = std::string(kTrustedMediaDomain);
    std::uint64_t max_bytes = 209715200;  // 200 MiB
};

// Whether `host` (lower-cased) is the domain or one of its subdomains.
bool trusted_media_host(std::string_view host, std::string_view domain);
// "{stem}-{hash}.{ext}" or "media-{hash}.{ext}" for the link, named from its last segment or media type.
std::string media_file_name(std::string_view url, const std::optional<std::string>& media_type);

// Downloads `url` into <workspace>/media (or returns the earlier copy of it) and returns the file's
// path. Throws AppError "download_media: ...".
std::string download_media_blocking(const std::string& url, const std::string& workspace_cwd,
                                    const std::optional<std::string>& media_type, const DownloadOptions& options = {});

}  // namespace klavora::fs_commands
