#include "src/agents/agent_binaries/status.h"

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "src/agents/agent_binaries/manifest.h"
#include "src/agents/agent_binaries/store.h"
#include "src/base/error/error.h"
#include "src/base/text/text.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

namespace klavora::agent_binaries {
namespace {

using OJson = nlohmann::ordered_json;

// The npm platform packages of the agents for this machine.
#if defined(__aarch64__)
constexpr const char* kNodePlatform = "linux-arm64";
constexpr const char* kNodeTriple = "aarch64-unknown-linux-musl";
#else
constexpr const char* kNodePlatform = "linux-x64";
constexpr const char* kNodeTriple = "x86_64-unknown-linux-musl";
#endif

OJson opt(const OptText& v) { return v ? OJson(*v) : OJson(); }
template <class T>
OJson opt(const std::optional<T>& v) {
    return v ? OJson(*v) : OJson();
}

std::string text_of(const stdfs::path& p) { return utf8::lossy(p.native()); }

std::optional<std::uint64_t> size_of(const std::string& path) {
    std::error_code ec;
    auto size = stdfs::file_size(path, ec);
    return ec ? std::nullopt : std::optional<std::uint64_t>(size);
}

// The first "major.minor.patch" among the white-space separated tokens of `text`.
std::optional<std::array<std::uint64_t, 3>> semantic_version(const std::string& text) {
    std::istringstream in(text);
    for (std::string token; in >> token;) {
        auto keep = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; };
        auto start = std::find_if(token.begin(), token.end(), keep);
        auto end = std::find_if(token.rbegin(), token.rend(), keep).base();
        if (start >= end) continue;
        std::string t(start, end);
        t.erase(0, t.find_first_not_of('v') == std::string::npos ? t.size() : t.find_first_not_of('v'));
        std::vector<std::string> parts;
        std::stringstream split(t);
        for (std::string part; std::getline(split, part, '.');) parts.push_back(part);
        if (parts.size() < 3) continue;
        auto major = parse_decimal_u64(parts[0]), minor = parse_decimal_u64(parts[1]);
        std::size_t digits = 0;
        while (digits < parts[2].size() && std::isdigit(static_cast<unsigned char>(parts[2][digits]))) ++digits;
        auto patch = digits ? parse_decimal_u64(parts[2].substr(0, digits)) : std::nullopt;
        if (major && minor && patch) return std::array<std::uint64_t, 3>{*major, *minor, *patch};
    }
    return std::nullopt;
}

struct OpenCodeValidation {
    std::uint64_t size;
    std::optional<std::uint64_t> modified_ms;
    OptText version, error;
};
std::mutex g_opencode_mutex;
std::map<std::string, OpenCodeValidation> g_opencode_cache;

// The OpenCode version the program reports, or the message why it is not acceptable.
std::pair<OptText, OptText> run_opencode_version(const std::string& path) {
    platform::process::Output out;
    try {
        platform::process::SpawnOptions options;
        options.argv = {path, "--version"};
        options.stdout_mode = platform::process::Stdio::Pipe;
        options.stderr_mode = platform::process::Stdio::Pipe;
        out = platform::process::run(options, std::chrono::seconds(8));
    } catch (const std::system_error& e) {
        if (e.code().value() == ETIMEDOUT) return {std::nullopt, "OpenCode --version timed out"};
        return {std::nullopt, fmt::format("Could not run OpenCode --version: {}", e.what())};
    }
    if (!out.status.success()) {
        auto err = std::string(text::trim_ascii(utf8::lossy(out.err)));
        return {std::nullopt, err.empty() ? "OpenCode --version failed" : "OpenCode --version failed: " + err};
    }
    auto v = semantic_version(utf8::lossy(out.out) + "\n" + utf8::lossy(out.err));
    if (!v) return {std::nullopt, "OpenCode --version returned no semantic version"};
    auto text = fmt::format("{}.{}.{}", (*v)[0], (*v)[1], (*v)[2]);
    if (*v < std::array<std::uint64_t, 3>{1, 16, 2})
        return {std::nullopt, fmt::format("OpenCode {} is unsupported. Klavora requires OpenCode 1.16.2 or newer.", text)};
    return {text, std::nullopt};
}

OptText custom_path_of(const Sources& sources, AgentProvider p) {
    if (!sources.custom_path) return std::nullopt;
    try {
        return sources.custom_path(p);
    } catch (const std::exception&) {
        return std::nullopt;  // an unreadable setting counts as not set
    }
}

OJson row_field(const BinaryRow& r, std::string_view key) {
    if (key == "agent") return identifier(r.provider);
    if (key == "kind") return r.kind;
    if (key == "state") return r.state;
    if (key == "version") return opt(r.version);
    if (key == "bytesDownloaded") return r.bytes_downloaded;
    if (key == "bytesTotal") return opt(r.bytes_total);
    if (key == "error") return opt(r.error);
    if (key == "nextAttemptUnixMs") return opt(r.next_attempt_unix_ms);
    if (key == "attempt") return opt(r.attempt);
    if (key == "path") return opt(r.path);
    if (key == "source") return opt(r.source);
    return opt(r.custom_path);  // "customPath"
}

// The two row records carry the same keys in their own orders.
OJson row_json(const BinaryRow& r, const std::array<std::string_view, 12>& keys) {
    OJson j = OJson::object();
    for (auto key : keys) j[std::string(key)] = row_field(r, key);
    return j;
}

}  // namespace

OJson status_row_json(const BinaryRow& r) {
    return row_json(r, {"agent", "kind", "state", "version", "bytesDownloaded", "bytesTotal", "error",
                        "nextAttemptUnixMs", "attempt", "path", "source", "customPath"});
}

OJson progress_json(const BinaryRow& r) {
    return row_json(r, {"agent", "kind", "state", "version", "bytesDownloaded", "bytesTotal", "path", "source",
                        "customPath", "error", "nextAttemptUnixMs", "attempt"});
}

OJson status_json(const AgentBinaryStatus& s) {
    OJson j;
    j["agent"] = identifier(s.provider);
    j["provider"] = identifier(s.provider);
    j["status"] = s.status;
    j["version"] = opt(s.version);
    j["path"] = opt(s.path);
    j["source"] = opt(s.source);
    j["customPath"] = opt(s.custom_path);
    j["error"] = opt(s.error);
    return j;
}

std::optional<stdfs::path> bundled_agent_source(const Sources& sources, AgentProvider p) {
    std::vector<stdfs::path> candidates;
    for (const auto& dir : sources.vendor_dirs)
        candidates.push_back(p == AgentProvider::Codex ? dir / "codex" / "codex" : dir / std::string(info(p).executable));
    std::vector<stdfs::path> packages;
    for (const auto& n : sources.node_modules_dirs) {
        if (p == AgentProvider::Claude) {
            packages.push_back(n / "@anthropic-ai" / fmt::format("claude-code-{}", kNodePlatform) / "claude");
            packages.push_back(n / "@anthropic-ai" / "claude-code" / "bin" / "claude.exe");
        } else if (p == AgentProvider::Codex) {
            auto vendor = n / "@openai" / fmt::format("codex-{}", kNodePlatform) / "vendor" / kNodeTriple;
            packages.push_back(vendor / "bin" / "codex");
            packages.push_back(vendor / "codex" / "codex");
        }
    }
    for (auto& path : dedupe_paths(std::move(packages))) candidates.push_back(std::move(path));
    return first_native_agent_source(candidates);
}

std::optional<stdfs::path> bundled_tool_source(const Sources& sources, const std::string& tool) {
    std::vector<stdfs::path> candidates;
    for (const auto& dir : sources.vendor_dirs)
        for (const auto& candidate : {dir / "path" / tool, dir / tool, dir / "bin" / tool}) candidates.push_back(candidate);
    if (tool == "rg") {
        std::vector<stdfs::path> packages;
        for (const auto& n : sources.node_modules_dirs) {
            auto vendor = n / "@openai" / fmt::format("codex-{}", kNodePlatform) / "vendor" / kNodeTriple;
            packages.push_back(vendor / "codex-path" / "rg");
            packages.push_back(vendor / "path" / "rg");
        }
        for (auto& path : dedupe_paths(std::move(packages))) candidates.push_back(std::move(path));
    }
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (stdfs::exists(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

bool bundled_managed_copy_is_current(const Sources& sources, AgentProvider p, const stdfs::path& path) {
    if (managed_version_for_path(path) != "bundled") return true;
    auto source = bundled_agent_source(sources, p);
    std::error_code ec;
    if (!source) return true;
    auto size = stdfs::file_size(*source, ec);
    if (ec) return true;
    try {
        auto m = parse_metadata(platform::fs::read_file(metadata_path(sources.app_data(), p, "bundled")));
        auto modified = file_mtime_unix_ms(*source);
        return m.source_mtime_unix_ms && m.size == size && modified && *modified == *m.source_mtime_unix_ms;
    } catch (const std::exception&) {
        return false;
    }
}

OptText validate_custom_agent_executable(AgentProvider p, const std::string& path) {
    if (p != AgentProvider::OpenCode) {
        if (auto problem = executable_error(path)) throw AppError::other(*problem);
        return std::nullopt;
    }
    if (!stdfs::path(path).is_absolute()) throw AppError::other("OpenCode executable path must be absolute");
    if (auto problem = executable_error(path)) throw AppError::other(*problem);
    std::error_code ec;
    auto size = stdfs::file_size(path, ec);
    if (ec) throw AppError::io(ec.message());
    auto modified = file_mtime_unix_ms(path);
    {
        std::lock_guard lock(g_opencode_mutex);
        auto it = g_opencode_cache.find(path);
        if (it != g_opencode_cache.end() && it->second.size == size && it->second.modified_ms == modified) {
            if (it->second.error) throw AppError::other(*it->second.error);
            return it->second.version;
        }
    }
    auto [version, error] = run_opencode_version(path);
    {
        std::lock_guard lock(g_opencode_mutex);
        g_opencode_cache[path] = {size, modified, version, error};
    }
    if (error) throw AppError::other(*error);
    return version;
}

AgentBinaryStatus status_for_provider(const Sources& sources, AgentProvider p, std::vector<std::string>& errors) {
    AgentBinaryStatus s{p, "failed", {}, {}, {}, {}, {}};
    if (auto custom = custom_path_of(sources, p)) {
        s.path = s.custom_path = *custom;
        s.source = "custom";
        try {
            s.version = validate_custom_agent_executable(p, *custom);
            s.status = "custom_path";
        } catch (const std::exception& e) {
            s.error = e.what();
        }
        return s;
    }
    stdfs::path app_data;
    try {
        app_data = sources.app_data();
    } catch (const std::exception& e) {
        s.error = e.what();
        return s;
    }
    auto link = link_path(app_data, p);
    std::error_code ec;
    if (!stdfs::exists(link, ec)) {
        if (auto source = bundled_agent_source(sources, p)) {
            s.status = "missing";
            s.source = text_of(*source);
            return s;
        }
        bool in_manifest = false;
        try {
            in_manifest = local_manifest_entry(sources.manifest_candidates, p).has_value();
        } catch (const std::exception&) {
            in_manifest = false;
        }
        if (in_manifest) {
            s.status = "missing";
            s.source = "managed";
        } else {
            s.error = "No bundled binary source found";
        }
        return s;
    }
    s.version = managed_version_for_path(link).value_or("bundled");
    s.path = text_of(link);
    s.source = "managed";
    try {
        verify_metadata(app_data, p, link);
    } catch (const std::exception& e) {
        s.error = fmt::format("Verification failed: {}", e.what());
        errors.push_back(fmt::format("{}: {}", identifier(p), e.what()));
        return s;
    }
    auto problem = executable_error(link);
    if (!problem) problem = native_executable_error(link);
    if (problem) {
        s.error = *problem;
        errors.push_back(fmt::format("{}: {}", identifier(p), *problem));
        return s;
    }
    s.status = "ready";
    return s;
}

BinaryRow status_to_row(const AgentBinaryStatus& s) {
    BinaryRow r;
    r.provider = s.provider;
    r.state = s.status == "ready" || s.status == "custom_path" ? "ready"
              : s.status == "missing"                          ? "pending"
              : s.status == "failed"                           ? "failed"
                                                               : s.status;
    r.version = s.version;
    r.error = s.error;
    r.path = s.path;
    r.source = s.source;
    r.custom_path = s.custom_path;
    if (s.path) r.bytes_total = size_of(*s.path);
    else if (s.source) r.bytes_total = size_of(*s.source);
    if (r.state == "ready" && r.bytes_total) r.bytes_downloaded = *r.bytes_total;
    return r;
}

OJson agent_binary_rows(const Sources& sources) {
    OJson rows = OJson::array();
    std::vector<std::string> ignored;
    for (auto p : kListOrder) rows.push_back(status_row_json(status_to_row(status_for_provider(sources, p, ignored))));
    return rows;
}

std::vector<ToolchainBinaryStatus> toolchain_statuses(const Sources& sources) {
    std::vector<ToolchainBinaryStatus> out;
    std::optional<stdfs::path> bin;
    try {
        bin = bin_dir(sources.app_data());
    } catch (const std::exception&) {
        bin.reset();
    }
    for (const char* name : {"rg", "gh", "watchexec", "klavora"}) {
        std::error_code ec;
        if (bin && stdfs::exists(*bin / name, ec)) {
            out.push_back({name, "ready", text_of(*bin / name), "managed", std::nullopt});
        } else if (auto source = bundled_tool_source(sources, name)) {
            out.push_back({name, "missing", std::nullopt, text_of(*source), std::nullopt});
        } else {
            out.push_back({name, "not_bundled", std::nullopt, std::nullopt, "Not bundled in this build"});
        }
    }
    return out;
}

OJson agent_binary_state(const Sources& sources) {
    auto bin = bin_dir(sources.app_data());
    try {
        stdfs::create_directories(bin);
    } catch (const std::exception& e) {
        throw AppError::io(e.what());
    }
    OJson state;
    state["binDir"] = text_of(bin);
    state["binaries"] = OJson::array();
    std::vector<std::string> errors;
    for (auto p : kListOrder) state["binaries"].push_back(status_json(status_for_provider(sources, p, errors)));
    state["toolchain"] = OJson::array();
    for (const auto& t : toolchain_statuses(sources)) {
        OJson j;
        j["name"] = t.name;
        j["status"] = t.status;
        j["path"] = opt(t.path);
        j["source"] = opt(t.source);
        j["error"] = opt(t.error);
        state["toolchain"].push_back(j);
    }
    state["verificationErrors"] = errors;
    return state;
}

BinaryRow simple_progress(const Sources& sources, AgentProvider p, const std::string& state, const OptText& path,
                          const OptText& error) {
    BinaryRow r;
    r.provider = p;
    r.state = state;
    r.version = path ? managed_version_for_path(*path).value_or("bundled") : "bundled";
    if (path) r.bytes_total = size_of(*path);
    if (state == "ready" && r.bytes_total) r.bytes_downloaded = *r.bytes_total;
    r.path = path;
    r.error = error;
    r.custom_path = custom_path_of(sources, p);
    return r;
}

}  // namespace klavora::agent_binaries
