#include "src/workspaces/config/workspace_env.h"

#include "src/workspaces/config/run_scripts.h"
#include "src/workspaces/config/text.h"
#include "src/base/text/text.h"

#include <cstdlib>

namespace klavora::config {
namespace {

stdfs::path env_file_path(const std::string& entry, const stdfs::path& root, const stdfs::path& workspace) {
    const char* home = std::getenv("HOME");
    if (home) {
        if (entry == "~") return home;
        if (entry.rfind("~/", 0) == 0) return stdfs::path(home) / entry.substr(2);
    }
    stdfs::path p(entry);
    if (p.is_absolute()) return p;
    std::error_code ec;
    if (stdfs::exists(workspace / p, ec)) return workspace / p;
    return root / p;
}

}  // namespace

EnvMap parse_dotenv(std::string_view text) {
    EnvMap out;
    for (std::string line : trimmed_lines(text)) {
        if (line[0] == '#') continue;
        if (line.size() >= 7 && line.compare(0, 7, "export ") == 0) line = std::string(text::trim_ascii(std::string_view(line).substr(7)));
        auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string name(text::trim_ascii(std::string_view(line).substr(0, eq)));
        if (!valid_env_key(name)) continue;
        std::string value(text::trim_ascii(std::string_view(line).substr(eq + 1)));
        if (value.size() >= 2 && ((value.front() == '\'' && value.back() == '\'') ||
                                  (value.front() == '"' && value.back() == '"')))
            value = value.substr(1, value.size() - 2);
        out[name] = value;
    }
    return out;
}

EnvMap provider_env_overrides(const ResolvedConfig& cfg) {
    EnvMap out;
    if (cfg.bedrock_region) {
        out["AWS_REGION"] = *cfg.bedrock_region;
        out["CLAUDE_CODE_USE_BEDROCK"] = "1";
    }
    if (cfg.vertex_project_id) {
        out["ANTHROPIC_VERTEX_PROJECT_ID"] = *cfg.vertex_project_id;
        out["CLAUDE_CODE_USE_VERTEX"] = "1";
    }
    if (cfg.ssh_key_path) out["GIT_SSH_COMMAND"] = "ssh -i " + shell_quote(*cfg.ssh_key_path) + " -o IdentitiesOnly=yes";
    return out;
}

EnvMap env_for_workspace(const ResolvedConfig& cfg, const stdfs::path& root, const stdfs::path& workspace) {
    EnvMap out = cfg.environment_variables;
    for (const auto& entry : cfg.environment_variable_files) {
        auto text = read_utf8_file(env_file_path(entry, root, workspace));
        if (!text) continue;
        for (auto& [k, v] : parse_dotenv(*text)) out[k] = v;
    }
    for (auto& [k, v] : provider_env_overrides(cfg)) out[k] = v;
    return out;
}

EnvMap resolve_env_for_workspace(const stdfs::path& root, const stdfs::path& workspace,
                                 const std::optional<std::string>& project_id, const Sources& sources) {
    return env_for_workspace(resolve(root, project_id, sources), root, workspace);
}

}  // namespace klavora::config
