#include "src/host/shell/app_scheme.h"

#include "src/host/ui_assets/ui_assets.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace klavora::shell {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

std::string asset_key_for(std::string_view uri_path) {
    if (auto cut = uri_path.find_first_of("?#"); cut != std::string_view::npos) uri_path = uri_path.substr(0, cut);
    if (uri_path.empty() || uri_path == "/") return "/index.html";
    if (uri_path.front() != '/') return {};
    return std::string(uri_path);
}

std::string_view mime_type_for(std::string_view file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".wasm", "application/wasm"},
        {".mp3", "audio/mpeg"},
        {".txt", "text/plain"},
    }};
    auto slash = file.rfind('/');
    auto name = slash == std::string_view::npos ? file : file.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext = lower(name.substr(dot));
    for (const auto& [e, type] : kTypes) {
        if (e == ext) return type;
    }
    return "application/octet-stream";
}

AppResponse serve_app_request(std::string_view uri_path) {
    AppResponse response;
    const ui_assets::Entry* entry = ui_assets::find(asset_key_for(uri_path));
    if (!entry) return response;
    response.status = 200;
    response.content_type = std::string(mime_type_for(entry->key));
    response.body = ui_assets::decompress(*entry);
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (!entry->policy.empty()) response.headers.emplace_back("Content-Security-Policy", std::string(entry->policy));
    // Content-hashed modules never change; documents are read afresh.
    response.headers.emplace_back("Cache-Control", entry->key.starts_with("/assets/") ? "max-age=31536000, immutable" : "no-cache");
    return response;
}

bool is_app_origin(std::string_view uri) {
    return uri.size() > kAppScheme.size() + 3 && uri.substr(0, kAppScheme.size()) == kAppScheme &&
           uri.substr(kAppScheme.size(), 3) == "://";
}

bool is_external_address(std::string_view uri) {
    std::string l = lower(uri.substr(0, 8));
    return l.starts_with("https://") || l.starts_with("http://") || l.starts_with("mailto:") || l.starts_with("tel:");
}

}  // namespace klavora::shell
