#include "src/agents/klavora_cli/klavora_cli.h"

#include "platform/process/process.h"
#include "src/agents/agent_binaries/store.h"
#include "src/agents/sidecar/bundled_cli.h"
#include "src/base/error/error.h"
#include "src/storage/app_home/app_home.h"
#include "src/base/uuid/uuid.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::klavora_cli {
namespace {

namespace stdfs = std::filesystem;
using OJson = nlohmann::ordered_json;

std::string trim(std::string_view s) {
    auto a = s.find_first_not_of(" \t\r\n\f\v");
    if (a == std::string_view::npos) return {};
    return std::string(s.substr(a, s.find_last_not_of(" \t\r\n\f\v") - a + 1));
}

std::string lossy(const std::string& bytes) {
    return OJson::parse(OJson(bytes).dump(-1, ' ', false, OJson::error_handler_t::replace)).get<std::string>();
}

OJson text_member(const OJson& doc, const char* key) {
    if (!doc.is_object() || !doc.contains(key) || !doc[key].is_string()) return nullptr;
    auto t = trim(doc[key].get<std::string>());
    return t.empty() ? OJson() : OJson(t);
}

OJson check(const char* status, OJson email, OJson user, OJson workspace, OJson detail) {
    OJson j;
    j["status"] = status;
    j["email"] = std::move(email);
    j["userId"] = std::move(user);
    j["workspaceId"] = std::move(workspace);
    j["detail"] = std::move(detail);
    return j;
}

}  // namespace

stdfs::path config_dir() { return app_home::app_data() / "klavora-cli"; }
stdfs::path config_path() { return config_dir() / "config.json"; }

bool has_key() {
    std::ifstream in(config_path());
    if (!in) {
        if (errno == ENOENT) return false;
        throw AppError::other(fmt::format("read cli config: {}", std::strerror(errno)));
    }
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto doc = OJson::parse(text, nullptr, false);
    if (!doc.is_object()) return false;
    std::string profile = doc.contains("active_profile") && doc["active_profile"].is_string() ? doc["active_profile"].get<std::string>()
                                                                                                : "default";
    const auto& profiles = doc.value("profiles", OJson());
    if (!profiles.is_object() || !profiles.contains(profile)) return false;
    const auto& token = profiles[profile].value("access_token", OJson());
    if (!token.is_string()) return false;
    auto t = trim(token.get<std::string>());
    return t.size() >= 7 && t.starts_with(kMintedKeyPrefix);
}

void clear_key() {
    std::error_code ec;
    stdfs::remove(config_path(), ec);
    if (ec && ec != std::errc::no_such_file_or_directory) throw AppError::other(fmt::format("remove cli config: {}", ec.message()));
}

void write_key(const std::string& key, const std::optional<std::string>& base_url) {
    auto token = trim(key);
    if (token.empty()) return clear_key();
    auto base = base_url ? trim(*base_url) : std::string();
    if (base.empty()) base = kDefaultBaseUrl;
    auto dir = config_dir();
    std::error_code ec;
    stdfs::create_directories(dir, ec);
    if (ec) throw AppError::other(fmt::format("create {}: {}", dir.string(), ec.message()));
    ::chmod(dir.c_str(), 0700);
    OJson profile;
    profile["base_url"] = base;
    profile["auth_kind"] = "pat";
    profile["access_token"] = token;
    OJson doc;
    doc["version"] = 1;
    doc["active_profile"] = "default";
    doc["profiles"] = {{"default", profile}};
    std::string text;
    try {
        text = doc.dump(2);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("serialize cli config: {}", e.what()));
    }
    auto temp = dir / fmt::format(".config.{}.{}.tmp", ::getpid(), uuid::v4_simple());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw AppError::other(fmt::format("open {}: {}", temp.string(), std::strerror(errno)));
    std::size_t done = 0;
    while (done < text.size()) {
        auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw AppError::other(fmt::format("write {}: {}", temp.string(), std::strerror(error)));
        }
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(temp.c_str(), config_path().c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw AppError::other(fmt::format("rename cli config: {}", std::strerror(error)));
    }
    ::chmod(config_path().c_str(), 0600);
}

OJson classify_whoami(std::optional<int> exit_code, const std::string& out, const std::string& err) {
    auto doc = OJson::parse(out, nullptr, false);
    if (exit_code == 0) {
        auto user = text_member(doc, "user_id");
        if (user.is_null()) user = text_member(doc, "id");
        return check("valid", text_member(doc, "email"), user, text_member(doc, "workspace_id"), nullptr);
    }
    auto error = text_member(doc, "error");
    if (exit_code == 3) {
        bool missing = error.is_string() && error.get<std::string>().starts_with("Not authenticated");
        return check(missing ? "missing" : "invalid", nullptr, nullptr, nullptr, error);
    }
    OJson detail = error;
    if (detail.is_null()) {
        auto e = trim(lossy(err));
        if (!e.empty()) detail = e;
        else if (exit_code) detail = fmt::format("klavora whoami exited with code {}", *exit_code);
        else detail = "klavora whoami was killed";
    }
    return check("unreachable", nullptr, nullptr, nullptr, detail);
}

OJson check_key(const stdfs::path& resource_dir, std::chrono::milliseconds timeout) {
    if (!has_key()) return check("missing", nullptr, nullptr, nullptr, nullptr);
    auto tool = sidecar::resolve_authoritative_klavora_cli(resource_dir);
    platform::process::SpawnOptions options;
    options.argv = {tool.path, "whoami", "--json", "--no-color"};
    options.env_set = {{"KLAVORA_CONFIG_DIR", config_dir().string()}, {"KLAVORA_NO_UPDATE_CHECK", "1"}, {"KLAVORA_TELEMETRY", "0"}};
    options.env_unset = {"KLAVORA_API_KEY", "KLAVORA_BASE_URL"};
    options.stdout_mode = options.stderr_mode = platform::process::Stdio::Pipe;
    platform::process::Output result;
    try {
        result = platform::process::run(options, timeout);
    } catch (const std::system_error& e) {
        if (e.code().value() == ETIMEDOUT) return check("unreachable", nullptr, nullptr, nullptr, "klavora whoami timed out");
        return check("unreachable", nullptr, nullptr, nullptr, fmt::format("could not run the bundled klavora CLI: {}", e.what()));
    }
    std::optional<int> code;
    if (result.status.exited) code = result.status.code;
    return classify_whoami(code, result.out, result.err);
}

void add_commands(dispatch::CommandTable& t, const std::string& resource_dir) {
    using dispatch::Call;
    using dispatch::Json;
    t.add_inline("klavora_cli_has_key", [](Call&) -> Json { return has_key(); });
    t.add_inline("klavora_cli_clear_key", [](Call&) -> Json {
        clear_key();
        return nullptr;
    });
    t.add_inline("klavora_cli_set_key", [](Call& c) -> Json {
        auto args = c.arg<Json>("args");
        if (!args.is_object() || !args.contains("accessToken") || !args["accessToken"].is_string())
            throw dispatch::ArgError("invalid args `args` for command `klavora_cli_set_key`: missing field `accessToken`");
        std::optional<std::string> base;
        if (args.contains("baseUrl") && args["baseUrl"].is_string()) base = args["baseUrl"].get<std::string>();
        write_key(args["accessToken"].get<std::string>(), base);
        return nullptr;
    });
    t.add_task_pool("klavora_cli_check_key", "join: ", [resource_dir](Call&) -> dispatch::PoolJob {
        return [resource_dir] { return Json(check_key(resource_dir)); };
    });
    // Opening an installation script in a terminal window waits for the application's own terminal window.
    auto refuse = [](const char* script) {
        return [script](Call&) -> dispatch::PoolJob {
            return [script]() -> Json {
                throw AppError::other(fmt::format(
                    "Opening a terminal window is not built yet. Run this command in a terminal instead: {}", script));
            };
        };
    };
    t.add_task_pool("klavora_cli_open_skill_install", "join: ", refuse("npx -y klavora@latest skills install --all --force"));
    t.add_task_pool("klavora_cli_open_global_install", "join: ", refuse("npm install -g klavora@latest"));
}

}  // namespace klavora::klavora_cli
