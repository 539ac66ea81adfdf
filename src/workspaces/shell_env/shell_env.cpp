#include "src/workspaces/shell_env/shell_env.h"

#include "platform/fs/fs.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/storage/app_home/app_home.h"
#include "src/base/text/utf8.h"
#include "src/workspaces/shell_integration/shell_integration.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace klavora::shell_env {
namespace {

namespace stdfs = std::filesystem;
constexpr std::string_view kLogTarget = "klavora::shell_env";
std::atomic<bool> g_sync_warm_tried{false};

std::optional<std::string> own_env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

bool readable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> entries;
    while (true) {
        auto colon = path.find(':');
        auto entry = path.substr(0, colon);
        if (!entry.empty()) entries.emplace_back(entry);
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return entries;
}

std::optional<std::string> login_shell() {
    if (auto* pw = ::getpwuid(::getuid()); pw && pw->pw_shell && *pw->pw_shell && readable(pw->pw_shell))
        return std::string(pw->pw_shell);
    if (auto shell = own_env("SHELL"); shell && !shell->empty() && readable(*shell)) return shell;
    return std::nullopt;
}

void apply_changes(platform::process::SpawnOptions& options, const std::vector<shell_integration::EnvChange>& changes) {
    for (const auto& change : changes) {
        if (change.value) {
            options.env_set[change.key] = *change.value;
            std::erase(options.env_unset, change.key);
        } else {
            options.env_set.erase(change.key);
            options.env_unset.push_back(change.key);
        }
    }
}

platform::process::SpawnOptions command_with(const std::string& program, const std::optional<EnvMap>& captured) {
    platform::process::SpawnOptions options;
    options.argv = {resolve_program(program, captured)};
    if (captured)
        for (const auto& [name, value] : *captured)
            if (!name.empty() && name.find('=') == std::string::npos) options.env_set[name] = value;
    return options;
}

WarmShellEnvResult skipped(const stdfs::path& path) { return {path.string(), 0, true}; }

}  // namespace

void to_json(nlohmann::ordered_json& j, const WarmShellEnvResult& r) {
    j = nlohmann::ordered_json{{"path", r.path}, {"entries", r.entries}, {"skipped", r.skipped}};
}

stdfs::path cache_path() { return app_home::app_data() / "shell-env.json"; }

std::optional<std::string> capture_shell() {
    if (auto shell = login_shell()) return shell;
    for (const char* candidate : {"/bin/zsh", "/usr/bin/zsh", "/usr/local/bin/zsh"})
        if (readable(candidate)) return std::string(candidate);
    return std::nullopt;
}

EnvMap parse_env_output(std::string_view text) {
    EnvMap env;
    auto lossy = utf8::lossy(text);
    std::string_view rest(lossy);
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        auto line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        auto eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        auto name = line.substr(0, eq);
        bool spaced = false;
        for (std::size_t i = 0; i < name.size();) {
            char32_t cp = 0;
            i += utf8::decode(name, i, cp);
            spaced = spaced || utf8::is_white_space(cp);
        }
        if (spaced) continue;
        env[std::string(name)] = std::string(line.substr(eq + 1));
    }
    return env;
}

WarmShellEnvResult capture_and_persist_shell_env(const std::optional<std::string>& shell_override) {
    stdfs::path path;
    try {
        path = cache_path();
    } catch (const std::exception& e) {
        throw AppError::other(e.what());
    }
    auto shell = shell_override ? shell_override : capture_shell();
    if (!shell) {
        logging::info(kLogTarget, "shell-env capture skipped: no login shell found on host");
        return skipped(path);
    }
    platform::process::SpawnOptions options;
    options.argv = {*shell, "-i", "-l", "-c", "env"};
    auto own_zdotdir = own_env("ZDOTDIR");
    auto integration = stdfs::path(*shell).filename() == "zsh" ? shell_integration::active_dir() : std::nullopt;
    if (integration)
        apply_changes(options, shell_integration::zsh_env_changes(*integration, own_zdotdir ? std::optional<stdfs::path>(*own_zdotdir)
                                                                                     : std::nullopt));
    else
        apply_changes(options, shell_integration::no_integration_env_changes(own_zdotdir));

    platform::process::Output output;
    try {
        output = run_with_timeout(std::move(options), kCaptureLimit);
    } catch (const std::system_error& e) {
        auto cause = e.code().value() == ETIMEDOUT ? std::string("command timed out") : std::string(e.what());
        logging::warn(kLogTarget, fmt::format("shell-env capture failed: {}", cause));
        return skipped(path);
    }
    if (!output.status.success()) {
        auto code = output.status.exited ? std::to_string(output.status.code) : std::string("none");
        logging::warn(kLogTarget, fmt::format("shell-env capture: {} exited {}; stderr={}", *shell, code,
                                              utf8::lossy(std::string_view(output.err).substr(0, 256))));
        return skipped(path);
    }
    if (output.out.size() > kMaxCaptureBytes) {
        logging::warn(kLogTarget, fmt::format("shell-env capture: stdout too large ({} bytes); skipping", output.out.size()));
        return skipped(path);
    }
    auto env = parse_env_output(output.out);
    std::string text;
    try {
        text = nlohmann::json(env).dump(2);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("serialize shell-env: {}", e.what()));
    }
    try {
        // Through a temporary file, so a reader never meets half a file.
        platform::fs::atomic_write(path, text, 0600);
    } catch (const std::system_error& e) {
        throw AppError::other(fmt::format("write shell-env cache {}: {}", path.string(), e.code().message()));
    }
    logging::info(kLogTarget, fmt::format("shell-env captured: {} entries \u2192 {}", env.size(), path.string()));
    return {path.string(), env.size(), false};
}

std::optional<EnvMap> cached_env() {
    try {
        auto text = platform::fs::read_file(cache_path(), 4 * kMaxCaptureBytes);
        auto j = nlohmann::json::parse(text);
        if (!j.is_object() || j.empty()) return std::nullopt;
        EnvMap env;
        for (const auto& [name, value] : j.items()) {
            if (!value.is_string()) return std::nullopt;
            env[name] = value.get<std::string>();
        }
        return env;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<EnvMap> cached_env_warm() {
    if (auto env = cached_env()) return env;
    if (g_sync_warm_tried.exchange(true)) return std::nullopt;
    try {
        capture_and_persist_shell_env();
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("shell-env capture failed: {}", e.what()));
    }
    return cached_env();
}

platform::process::SpawnOptions command(const std::string& program) { return command_with(program, cached_env_warm()); }

platform::process::SpawnOptions command_no_warm(const std::string& program) {
    return command_with(program, cached_env());
}

std::string fallback_bin_path() {
    std::vector<std::string> entries;
    try {
        entries.push_back((app_home::app_data() / "bin").string());
    } catch (const std::exception&) {
        // Without the data folder the managed folder is left out of the path.
    }
    auto home = own_env("HOME").value_or("");
    for (auto entry : {home + "/.local/bin", home + "/.bun/bin", std::string("/home/linuxbrew/.linuxbrew/bin"),
                       std::string("/usr/local/bin"), home + "/.cargo/bin", std::string("/usr/bin"), std::string("/bin")})
        entries.push_back(std::move(entry));
    std::string out;
    for (const auto& entry : entries) out += (out.empty() ? "" : ":") + entry;
    return out;
}

std::string resolve_program(const std::string& program, const std::optional<EnvMap>& captured) {
    if (program.find('/') != std::string::npos) return program;
    std::vector<std::string> dirs;
    if (captured)
        if (auto it = captured->find("PATH"); it != captured->end()) dirs = split_path(it->second);
    for (auto& entry : split_path(fallback_bin_path())) dirs.push_back(std::move(entry));
    for (const auto& dir : dirs) {
        auto candidate = dir + "/" + program;
        if (readable(candidate)) return candidate;
    }
    return program;
}

platform::process::Output run_with_timeout(platform::process::SpawnOptions options, std::chrono::milliseconds limit) {
    return platform::process::run(std::move(options), limit);
}

EnvMap setup_script_env_inner(bool warm) {
    EnvMap env = (warm ? cached_env_warm() : cached_env()).value_or(EnvMap{});
    for (const char* name : {"ZDOTDIR", "KLAVORA_PATH_PREFIX"}) env.erase(name);
    for (auto name : shell_integration::kPrivateVars) env.erase(std::string(name));
    std::string base;
    if (auto it = env.find("PATH"); it != env.end()) base = it->second;
    else if (auto own = own_env("PATH"); own && utf8::valid(*own)) base = *own;
    std::set<std::string> taken;
    std::string path;
    for (const auto& source : {base, fallback_bin_path()})
        for (const auto& entry : split_path(source))
            if (taken.insert(entry).second) path += (path.empty() ? "" : ":") + entry;
    env["PATH"] = path;
    return env;
}

}  // namespace klavora::shell_env
