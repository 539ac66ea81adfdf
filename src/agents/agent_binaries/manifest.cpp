#include "src/agents/agent_binaries/manifest.h"

#include "platform/fs/fs.h"
#include "src/agents/agent_binaries/store.h"
#include "src/base/error/error.h"
#include "src/base/text/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

namespace klavora::agent_binaries {
namespace {

using nlohmann::json;

// The platform entries that fit this machine, most specific first.
#if defined(__aarch64__)
constexpr const char* kPlatformKeys[] = {"aarch64-unknown-linux-gnu", "linux-arm64", "aarch64", "linux"};
#else
constexpr const char* kPlatformKeys[] = {"x86_64-unknown-linux-gnu", "linux-x64", "x86_64", "linux"};
#endif

// The first of `keys` whose value is text.
const json* first_text(const json& object, const std::vector<const char*>& keys) {
    for (const char* key : keys)
        if (auto it = object.find(key); it != object.end() && it->is_string()) return &*it;
    return nullptr;
}

std::optional<std::uint64_t> size_value(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        return n < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(n));
    }
    if (!v.is_string()) return std::nullopt;
    std::string_view s = v.get_ref<const std::string&>();
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (n > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

std::optional<std::string> version_of(const json& entry) {
    if (const json* v = first_text(entry, {"version", "name", "tag"})) {
        auto t = std::string(text::trim_ascii(v->get_ref<const std::string&>()));
        if (!t.empty()) return t;
    }
    return std::nullopt;
}

}  // namespace

std::optional<RemoteArtifactEntry> parse_remote_artifact(const json& object, const std::string& name) {
    if (!object.is_object()) return std::nullopt;
    RemoteArtifactEntry entry{name, {}, {}, {}, ArtifactCompression::None};
    static const std::vector<std::pair<std::vector<const char*>, ArtifactCompression>> groups = {
        {{"zstdUrl", "zstd_url"}, ArtifactCompression::Zstd},
        {{"gzipUrl", "gzip_url"}, ArtifactCompression::Gzip},
        {{"url", "downloadUrl", "download_url"}, ArtifactCompression::None},
    };
    for (const auto& [keys, compression] : groups) {
        if (const json* v = first_text(object, keys)) {
            auto url = std::string(text::trim_ascii(v->get_ref<const std::string&>()));
            if (url.empty()) continue;
            entry.url = url;
            entry.compression = compression;
            break;
        }
    }
    if (entry.url.empty()) return std::nullopt;
    const json* digest = first_text(object, {"sha256", "sha256Hash", "sha256_hash"});
    if (digest == nullptr) return std::nullopt;
    auto sha = std::string(text::trim_ascii(digest->get_ref<const std::string&>()));
    if (sha.size() != 64 || !std::all_of(sha.begin(), sha.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    entry.sha256 = sha;
    for (const char* key : {"size", "bytes", "byteSize", "bytesTotal", "bytes_total"}) {
        if (auto it = object.find(key); it != object.end()) {
            if (auto n = size_value(*it)) {
                if (*n == 0) return std::nullopt;
                entry.size = n;
                break;
            }
        }
    }
    if (!entry.size) return std::nullopt;
    return entry;
}

std::optional<RemoteBinaryEntry> parse_manifest_entry(const json& manifest, AgentProvider provider) {
    if (!manifest.is_object()) return std::nullopt;
    std::string id(identifier(provider));
    const json* agent = nullptr;
    if (auto agents = manifest.find("agents"); agents != manifest.end() && agents->is_object())
        if (auto it = agents->find(id); it != agents->end()) agent = &*it;
    if (agent == nullptr)
        if (auto it = manifest.find(id); it != manifest.end()) agent = &*it;
    if (agent == nullptr || !agent->is_object()) return std::nullopt;

    const json* platform = agent;
    auto per_arch = agent->find("perArch");
    if (per_arch == agent->end()) per_arch = agent->find("per_arch");
    if (per_arch != agent->end() && per_arch->is_object()) {
        for (const char* key : kPlatformKeys) {
            if (auto it = per_arch->find(key); it != per_arch->end()) {
                platform = &*it;
                break;
            }
        }
    }
    if (!platform->is_object()) return std::nullopt;

    RemoteBinaryEntry entry;
    entry.version = version_of(*platform).value_or(version_of(*agent).value_or("remote"));
    std::string executable(info(provider).executable);
    auto artifact = parse_remote_artifact(*platform, executable);
    if (!artifact) return std::nullopt;
    entry.artifact = std::move(*artifact);

    auto companions = platform->find("companions");
    if (companions != platform->end()) {
        if (!companions->is_object()) return std::nullopt;
        for (const auto& [key, value] : companions->items()) {
            if (!valid_companion_name(key) || key == executable) return std::nullopt;
            auto companion = parse_remote_artifact(value, key);
            if (!companion) return std::nullopt;
            entry.companions.push_back(std::move(*companion));
        }
        std::stable_sort(entry.companions.begin(), entry.companions.end(),
                         [](const auto& a, const auto& b) { return a.name < b.name; });
    }
    if (provider == AgentProvider::Codex && entry.companions.empty()) return std::nullopt;
    return entry;
}

std::optional<RemoteBinaryEntry> local_manifest_entry(const std::vector<std::filesystem::path>& candidates,
                                                      AgentProvider provider) {
    for (const auto& path : candidates) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;
        std::string text;
        try {
            text = platform::fs::read_file(path);
        } catch (const std::exception& e) {
            throw AppError::io(e.what());
        }
        json manifest;
        try {
            manifest = json::parse(text);
        } catch (const json::exception& e) {
            throw AppError::json(e.what());
        }
        if (auto entry = parse_manifest_entry(manifest, provider)) return entry;
    }
    return std::nullopt;
}

std::vector<std::string> manifest_override_urls() {
    std::vector<std::string> urls;
    const char* value = std::getenv("KLAVORA_AGENT_BINARY_MANIFEST_URL");
    if (value == nullptr) return urls;
    std::string_view rest(value);
    while (true) {
        auto comma = rest.find(',');
        auto piece = std::string(text::trim_ascii(rest.substr(0, comma)));
        if (!piece.empty()) urls.push_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return urls;
}

}  // namespace klavora::agent_binaries
