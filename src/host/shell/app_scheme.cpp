#include "src/host/shell/app_scheme.h"

#include "platform/fs/fs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace klavora::shell {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size()) return std::nullopt;
        int hi = hex_value(in[i + 1]);
        int lo = hex_value(in[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<std::filesystem::path> resolve_app_path(const std::filesystem::path& ui_root, std::string_view uri_path) {
    if (auto q = uri_path.find_first_of("?#"); q != std::string_view::npos) uri_path = uri_path.substr(0, q);
    auto decoded = percent_decode(uri_path);
    if (!decoded || decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos)
        return std::nullopt;
    std::string relative = *decoded;
    while (!relative.empty() && relative.front() == '/') relative.erase(relative.begin());
    if (relative.empty() || relative.back() == '/') relative += "index.html";
    std::filesystem::path rel(relative);
    for (const auto& part : rel) {
        if (part == "..") return std::nullopt;
    }
    std::filesystem::path candidate = ui_root / rel;
    if (!platform::fs::is_within(ui_root, candidate)) return std::nullopt;
    return candidate;
}

std::string_view mime_type_for(const std::filesystem::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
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
        {".txt", "text/plain"},
    }};
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [e, type] : kTypes) {
        if (e == ext) return type;
    }
    return "application/octet-stream";
}

bool is_app_origin(std::string_view uri) {
    return uri.size() > kAppScheme.size() + 3 && uri.substr(0, kAppScheme.size()) == kAppScheme &&
           uri.substr(kAppScheme.size(), 3) == "://";
}

}  // namespace klavora::shell
