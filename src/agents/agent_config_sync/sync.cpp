#include "src/agents/agent_config_sync/sync.h"

#include "platform/folders/folders.h"
#include "src/base/error/error.h"
#include "src/storage/settings/settings.h"
#include "src/workspaces/config/resolve.h"
#include "src/workspaces/config/toml_doc.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>
#include <fstream>

namespace klavora::agent_config_sync {
namespace {

namespace stdfs = std::filesystem;
using OJson = nlohmann::ordered_json;

const std::map<std::string, std::string>& claude_to_codex_keys() {
    static const std::map<std::string, std::string> keys = {
        {"bearerTokenEnvVar", "bearer_token_env_var"}, {"envHttpHeaders", "env_http_headers"}, {"httpHeaders", "http_headers"}};
    return keys;
}

std::string codex_key(const std::string& key) {
    auto it = claude_to_codex_keys().find(key);
    return it == claude_to_codex_keys().end() ? key : it->second;
}

std::string claude_key(const std::string& key) {
    for (const auto& [claude, codex] : claude_to_codex_keys())
        if (codex == key) return claude;
    return key;
}

// A server object with `command` or `url`, and no `type` string other than "stdio" or "http".
bool supported_shape(const OJson& server) {
    if (!server.is_object() || (!server.contains("command") && !server.contains("url"))) return false;
    auto type = server.find("type");
    return type == server.end() || !type->is_string() || *type == "stdio" || *type == "http";
}

// A TOML basic string written with the escapes of a JSON string.
std::string escaped(const std::string& text) { return OJson(text).dump(-1, ' ', false, OJson::error_handler_t::replace); }

std::string read_text(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AppError::io(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_text(const stdfs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw AppError::io(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    out << text;
    out.close();
    if (!out) throw AppError::io(fmt::format("{}: write failed", path.string()));
}

bool present(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::exists(path, ec);
}

OJson parse_json_file(const stdfs::path& path) {
    auto text = read_text(path);
    try {
        return OJson::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw AppError::json(e.what());
    }
}

std::string pretty(const OJson& doc) { return doc.dump(2, ' ', false, OJson::error_handler_t::replace) + "\n"; }

void sync_mcp(const stdfs::path& home, SyncResult& result) {
    auto claude_path = home / ".claude.json";
    auto codex_path = home / ".codex" / "config.toml";
    OJson claude = OJson::object();
    if (present(claude_path)) {
        try {
            claude = parse_json_file(claude_path);
        } catch (const AppError& e) {
            result.failures.push_back({"mcpServers", claude_path.string(), e.text()});
            return;
        }
        if (!claude.is_object()) {
            result.failures.push_back({"mcpServers", claude_path.string(), fmt::format("{} must contain a JSON object", claude_path.string())});
            return;
        }
    }
    OJson claude_servers = claude.contains("mcpServers") && claude["mcpServers"].is_object() ? claude["mcpServers"] : OJson::object();
    std::string codex_text;
    if (present(codex_path)) {
        try {
            codex_text = read_text(codex_path);
        } catch (const AppError& e) {
            result.failures.push_back({"mcpServers", codex_path.string(), e.text()});
            return;
        }
    }
    OJson codex_servers = OJson::object();
    if (codex_text.find_first_not_of(" \t\r\n") != std::string::npos) {
        try {
            auto doc = config::parse_toml(codex_text, codex_path.string());
            if (doc.is_table() && doc.contains("mcp_servers") && doc.at("mcp_servers").is_table())
                for (const auto& [name, value] : doc.at("mcp_servers").as_table())
                    codex_servers[name] = value.is_table() ? config::toml_to_json(value) : OJson();  // no table, no server
        } catch (const std::exception& e) {
            result.failures.push_back({"mcpServers", codex_path.string(), fmt::format("parse {}: {}", codex_path.string(), e.what())});
            return;
        }
    }

    std::uint32_t added_codex = 0, added_claude = 0;
    for (const auto& [name, server] : claude_servers.items()) {
        if (codex_servers.contains(name)) continue;
        if (!supported_shape(server)) {
            result.unsupported_mcp.push_back(name);
            continue;
        }
        std::string block = "\n[mcp_servers." + toml_key(name) + "]\n";
        for (const auto& [key, value] : server.items())
            if (auto text = toml_inline(value)) block += toml_key(codex_key(key)) + " = " + *text + "\n";
        codex_text += block;
        codex_servers[name] = server;
        ++added_codex;
    }
    for (const auto& [name, server] : codex_servers.items()) {
        if (claude_servers.contains(name)) continue;
        if (!supported_shape(server) || server.contains("env_http_headers") || server.contains("bearer_token_env_var")) {
            result.unsupported_mcp.push_back(name);
            continue;
        }
        OJson converted = OJson::object();
        for (const auto& [key, value] : server.items()) converted[claude_key(key)] = value;
        claude_servers[name] = converted;
        ++added_claude;
    }
    if (added_codex > 0) {
        std::error_code ec;
        stdfs::create_directories(codex_path.parent_path(), ec);
        if (ec) result.failures.push_back({"mcpServers", "codex config", ec.message()});
        try {
            write_text(codex_path, codex_text);
            result.successes += added_codex;
        } catch (const AppError& e) {
            std::string text = e.text();
            result.failures.push_back({"mcpServers", "codex config", text.starts_with("io: ") ? text.substr(4) : text});
        }
    }
    if (added_claude > 0) {
        claude["mcpServers"] = claude_servers;
        try {
            std::error_code ec;
            stdfs::create_directories(claude_path.parent_path(), ec);
            if (ec) throw AppError::io(ec.message());
            write_text(claude_path, pretty(claude));
            result.successes += added_claude;
        } catch (const AppError& e) {
            result.failures.push_back({"mcpServers", "claude config", e.text()});
        }
    }
}

}  // namespace

void ensure_enterprise_privacy_allows_agent_config(const db::Db& db) {
    if (config::resolve("/", std::nullopt, config::Sources{db}).enterprise_data_privacy)
        throw AppError::other("Enterprise data privacy is managed; custom agent config import is disabled.");
    std::optional<std::string> workspace;
    OJson cache;
    try {
        auto conn = db.write();
        if (auto stored = settings::get(*conn, "account_workspace_id")) {
            auto v = OJson::parse(*stored, nullptr, false);
            if (v.is_string()) workspace = v.get<std::string>();
        }
        if (auto stored = settings::get(*conn, "desktop_auth_account_cache")) cache = OJson::parse(*stored, nullptr, false);
    } catch (const std::exception&) {
        return;  // the gate fails open where it cannot read
    }
    if (!workspace || !cache.is_object() || !cache.contains("workspaces") || !cache["workspaces"].is_array()) return;
    for (const auto& w : cache["workspaces"]) {
        if (!w.is_object() || !w.contains("id") || w["id"] != *workspace) continue;
        const auto& s = w.value("settings", OJson());
        if (s.is_object() && s.value("enterprise_data_privacy", OJson()) == true)
            throw AppError::other(
                "Enterprise data privacy is managed by the selected workspace; custom agent config import is disabled.");
        return;
    }
}

std::mutex& agent_config_lock() {
    static std::mutex lock;
    return lock;
}

stdfs::path home_dir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') throw AppError::other("HOME is not set");
    return home;
}

std::string toml_key(const std::string& name) {
    bool bare = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-';
    });
    return bare ? name : escaped(name);
}

std::optional<std::string> toml_inline(const OJson& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_number()) return value.dump();
    if (value.is_string()) return escaped(value.get<std::string>());
    std::vector<std::string> parts;
    if (value.is_array()) {
        for (const auto& e : value) {
            auto text = toml_inline(e);
            if (!text) return std::nullopt;
            parts.push_back(*text);
        }
        return "[" + fmt::format("{}", fmt::join(parts, ", ")) + "]";
    }
    for (const auto& [key, member] : value.items()) {
        auto text = toml_inline(member);
        if (!text) return std::nullopt;
        parts.push_back(toml_key(key) + " = " + *text);
    }
    return "{ " + fmt::format("{}", fmt::join(parts, ", ")) + " }";
}

SyncResult sync_agent_configs_blocking(const db::Db& db) {
    ensure_enterprise_privacy_allows_agent_config(db);
    std::lock_guard lock(agent_config_lock());
    auto home = home_dir();
    SyncResult result;
    auto claude_skills = home / ".claude" / "skills", codex_skills = home / ".codex" / "skills";
    auto claude_names = list_skill_names(claude_skills), codex_names = list_skill_names(codex_skills);
    for (const auto& name : claude_names)
        if (!std::binary_search(codex_names.begin(), codex_names.end(), name))
            copy_skill_dir(claude_skills / name, codex_skills / name, name, result);
    for (const auto& name : codex_names)
        if (!std::binary_search(claude_names.begin(), claude_names.end(), name))
            copy_skill_dir(codex_skills / name, claude_skills / name, std::nullopt, result);

    auto commands = home / ".claude" / "commands", prompts = home / ".codex" / "prompts";
    std::vector<std::string> claude_stems, codex_stems;
    collect_markdown_stems(commands, commands, claude_stems);
    collect_markdown_stems(prompts, prompts, codex_stems);
    std::sort(claude_stems.begin(), claude_stems.end());
    std::sort(codex_stems.begin(), codex_stems.end());
    for (const auto& stem : claude_stems)
        if (!std::binary_search(codex_stems.begin(), codex_stems.end(), stem)) copy_named_markdown(commands, prompts, stem, result);
    for (const auto& stem : codex_stems)
        if (!std::binary_search(claude_stems.begin(), claude_stems.end(), stem)) copy_named_markdown(prompts, commands, stem, result);

    sync_mcp(home, result);
    return result;
}

OJson import_claude_desktop_mcp_config_blocking(const db::Db& db) {
    ensure_enterprise_privacy_allows_agent_config(db);
    std::lock_guard lock(agent_config_lock());
    auto home = home_dir();
    auto support = platform::folders::application_support();
    auto source = stdfs::path(support ? *support : (home / ".local/share").string()) / "Claude" / "claude_desktop_config.json";
    auto destination = home / ".claude.json";
    if (!present(source)) throw AppError::other(fmt::format("Claude Desktop MCP config not found at {}", source.string()));
    auto desktop = parse_json_file(source);
    if (!desktop.is_object() || !desktop.contains("mcpServers") || !desktop["mcpServers"].is_object())
        throw AppError::other("Claude Desktop config does not contain an mcpServers object");
    OJson target = OJson::object();
    if (present(destination)) {
        target = parse_json_file(destination);
        if (!target.is_object()) throw AppError::other(fmt::format("{} must contain a JSON object", destination.string()));
    }
    if (!target.contains("mcpServers")) target["mcpServers"] = OJson::object();
    if (!target["mcpServers"].is_object())
        throw AppError::other(fmt::format("{} has mcpServers, but it is not an object", destination.string()));
    std::vector<std::string> imported, skipped;
    for (const auto& [name, server] : desktop["mcpServers"].items()) {
        if (target["mcpServers"].contains(name)) {
            skipped.push_back(name);
        } else {
            target["mcpServers"][name] = server;
            imported.push_back(name);
        }
    }
    std::error_code ec;
    stdfs::create_directories(destination.parent_path(), ec);
    write_text(destination, pretty(target));
    OJson result;
    result["imported"] = imported;
    result["skipped"] = skipped;
    result["sourcePath"] = source.string();
    result["destPath"] = destination.string();
    return result;
}

}  // namespace klavora::agent_config_sync
