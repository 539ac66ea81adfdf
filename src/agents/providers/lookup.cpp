#include "src/agents/providers/lookup.h"

#include "src/base/error/error.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace klavora::providers {
namespace {

namespace stdfs = std::filesystem;

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

bool plain_component(const std::string& program) {
    return !program.empty() && program.find('/') == std::string::npos && program != "." && program != "..";
}

}  // namespace

std::string augmented_path(const std::optional<std::string>& managed_prefix) {
    auto home = env_or("HOME", "");
    std::vector<std::string> entries;
    if (managed_prefix) entries.push_back(*managed_prefix);
    entries.push_back(home + "/.local/bin");
    entries.push_back(home + "/.bun/bin");
    entries.push_back("/opt/homebrew/bin");
    entries.push_back("/usr/local/bin");
    entries.push_back(home + "/.cargo/bin");
    if (auto own = env_or("PATH", ""); !own.empty()) entries.push_back(own);
    return fmt::format("{}", fmt::join(entries, ":"));
}

std::string system_search_path(const std::optional<std::string>& managed_prefix) {
    std::vector<std::string> kept;
    std::stringstream in(augmented_path(managed_prefix));
    for (std::string entry; std::getline(in, entry, ':');)
        if (!entry.empty() && !(managed_prefix && entry == *managed_prefix)) kept.push_back(entry);
    return fmt::format("{}", fmt::join(kept, ":"));
}

std::optional<stdfs::path> resolve_on_path(const std::string& program, const std::string& search) {
    stdfs::path path(program);
    auto name = path.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::stringstream in(search);
    for (std::string entry; std::getline(in, entry, ':');) {
        if (entry.empty()) continue;
        std::error_code ec;
        auto candidate = stdfs::path(entry) / name;
        if (stdfs::exists(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

bool executable_resolves(const std::string& program, const std::optional<std::string>& managed_prefix) {
    if (plain_component(program)) return resolve_on_path(program, augmented_path(managed_prefix)).has_value();
    std::error_code ec;
    return stdfs::exists(program, ec);
}

platform::process::SpawnOptions command_with_augmented_path(const std::string& program,
                                                            const std::optional<std::string>& managed_prefix) {
    auto search = augmented_path(managed_prefix);
    std::string resolved = program;
    if (plain_component(program))
        if (auto found = resolve_on_path(program, search)) resolved = found->string();
    platform::process::SpawnOptions options;
    options.argv = {resolved};
    options.env_set["PATH"] = search;
    return options;
}

platform::process::Output run_with_timeout(platform::process::SpawnOptions options, std::chrono::milliseconds timeout) {
    options.stdout_mode = options.stderr_mode = platform::process::Stdio::Pipe;
    try {
        return platform::process::run(std::move(options), timeout);
    } catch (const std::system_error& e) {
        if (e.code().value() == ETIMEDOUT) throw CommandFailure("command timed out", true);
        throw CommandFailure(e.what(), false);
    }
}

std::optional<std::map<std::string, std::string>> cached_env(const std::optional<stdfs::path>& app_data) {
    if (!app_data) return std::nullopt;
    std::ifstream in(*app_data / "shell-env.json");
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object() || doc.empty()) return std::nullopt;
    std::map<std::string, std::string> env;
    for (const auto& [key, value] : doc.items()) {
        if (!value.is_string()) return std::nullopt;
        env[key] = value.get<std::string>();
    }
    return env;
}

bool cli_home_used(const stdfs::path& folder) {
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    if (ec) return ec != std::errc::no_such_file_or_directory;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) return true;
        auto name = it->path().filename().string();
        if (name != ".DS_Store" && name != "skills") return true;
    }
    return ec.operator bool();
}

LocalAgentUse local_agent_use(const LocalUseContext& c) {
    auto set = [&](std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (c.env_set(name)) return true;
        return false;
    };
    auto found = [&](const char* program) { return resolve_on_path(program, c.search).has_value(); };
    LocalAgentUse use;
    use.claude = [&] {
        if (c.claude_api_key) return true;
        if (set({"CLAUDE_CONFIG_DIR", "CLAUDE_SECURESTORAGE_CONFIG_DIR", "ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN",
                 "CLAUDE_CODE_OAUTH_TOKEN"}))
            return true;
        std::error_code ec;
        auto st = stdfs::symlink_status(c.home / ".claude.json", ec);
        if (stdfs::exists(st) || (ec && ec != std::errc::no_such_file_or_directory)) return true;
        if (cli_home_used(c.home / ".claude") || found("claude")) return true;
        return c.claude_keychain_item() != platform::keychain::Presence::No;
    }();
    use.codex = c.codex_api_key || set({"CODEX_HOME"}) || cli_home_used(c.home / ".codex") || found("codex");
    use.grok = set({"GROK_HOME", "GROK_AUTH_PATH"}) || cli_home_used(c.home / ".grok") || found("grok");
    return use;
}

std::optional<std::string> detect_system_agent_path(const std::string& agent, const std::optional<std::string>& managed_prefix) {
    std::string program;
    if (agent == "claude") program = "claude";
    else if (agent == "codex") program = "codex";
    else if (agent == "opencode" || agent == "acp") program = "opencode";
    else throw AppError::other(fmt::format("unknown agent: {}", agent));
    auto found = resolve_on_path(program, system_search_path(managed_prefix));
    if (!found) return std::nullopt;
    return found->string();
}

}  // namespace klavora::providers
