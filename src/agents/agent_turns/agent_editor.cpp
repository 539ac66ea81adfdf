#include "src/agents/agent_turns/agent_editor.h"

#include "src/agents/agent_turns/text.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/storage/db/workspaces.h"
#include "src/storage/settings/settings.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

namespace klavora::agent_turns {
namespace {

constexpr std::string_view kLogTarget = "klavora::agent_turns";

EditorLink link_error(std::string text) { return {std::nullopt, std::move(text)}; }

constexpr std::array<std::string_view, 12> kDelegationModels = {
    "gpt-5.5",     "gpt-6-sol",    "gpt-6-luna",   "gpt-6.2-sol",   "gpt-6.1-sol",   "gpt-6-astra",
    "gpt-5.6-sol", "gpt-5.6-luna", "gpt-6.2-astra", "gpt-6.1-terra", "gpt-5.6-terra", "gpt-5.6-sol[1m]",
};
constexpr std::array<std::string_view, 4> kNoNoneEffortModels = {"gpt-6.2-sol", "gpt-6.1-sol", "gpt-6-astra",
                                                                  "gpt-6.2-astra"};

bool contains(auto& list, std::string_view value) { return std::find(list.begin(), list.end(), value) != list.end(); }

bool on_path(std::string_view executable) {
    std::string path = sidecar::augmented_path();
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            auto candidate = std::filesystem::path(path.substr(start, end - start)) / executable;
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

bool is_editor_project_package(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p(path);
    return std::filesystem::is_directory(p, ec) && p.extension() == ".klproject";
}

EditorLink editor_link_for_turn(const db::Db& db, const std::optional<db::ChatEditorLink>& link,
                                const std::optional<std::string>& workspace_id) {
    if (link) {
        if (!link->chat_editor_project_path) {
            if (link->workspace_exists) return {link->workspace_editor_project_path, std::nullopt};
            return link_error(fmt::format(
                "Could not read the workspace's editor project link (workspace {} not found). Try again.",
                link->workspace_id));
        }
        if (link->chat_editor_project_path->empty()) return {};
        return {link->chat_editor_project_path, std::nullopt};
    }
    if (!workspace_id) return {};
    try {
        return {db.workspaces().find_workspace(*workspace_id).editor_project_path, std::nullopt};
    } catch (const AppError& e) {
        return link_error(fmt::format("Could not read the workspace's editor project link ({}). Try again.", e.what()));
    }
}

EditorLink validate_linked_editor_project(const std::optional<std::string>& path) {
    if (!path || is_editor_project_package(*path)) return {path, std::nullopt};
    return link_error(fmt::format("The linked Klavora Editor project no longer exists at '{}'. Relink it or create a "
                                  "new project from the Editor panel.",
                                  *path));
}

EditorLink linked_editor_project(const db::Db& db, const std::optional<std::string>& chat_id,
                                 const std::optional<std::string>& workspace_id) {
    try {
        std::optional<db::ChatEditorLink> link;
        if (chat_id) {
            try {
                link = db.workspaces().chat_editor_link(*chat_id);
            } catch (const AppError& e) {
                return link_error(fmt::format(
                    "Could not resolve the chat's workspace for its editor project ({}). Try again.", e.what()));
            }
        }
        auto chosen = editor_link_for_turn(db, link, workspace_id);
        if (chosen.error) return chosen;
        return validate_linked_editor_project(chosen.path);
    } catch (const std::exception& e) {
        return link_error(fmt::format("Could not resolve the editor project link ({}). Try again.", e.what()));
    }
}

PreparedAgentEditor prepare_agent_editor(const EditorLink& link, const TurnServices& services,
                                         const std::optional<std::string>& mode) {
    std::string effective = mode.value_or("code");
    if (effective != "code" && effective != "klavora")
        throw AppError::other(fmt::format("Unsupported app mode '{}'", effective));
    if (link.error) {
        logging::warn(kLogTarget, "native editor disabled for optional tools: " + *link.error);
        return {};
    }
    try {
        if (!services.editor_ensure_running) throw AppError::other("the native editor is not available on this system");
        services.editor_ensure_running(link.path);
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, std::string("native editor unavailable for optional tools: ") + e.what());
        return {};
    }
    return {link.path, true};
}

std::string codex_delegation_effort(const std::string& model, const std::string& effort) {
    if (effort == "none" || effort == "minimal") return contains(kNoNoneEffortModels, model) ? "low" : "none";
    return effort;
}

std::string read_delegation_setting(sqlite::Conn& conn, std::string_view key, std::string_view name) {
    try {
        auto stored = settings::get(conn, key);
        if (stored) {
            auto value = nlohmann::json::parse(*stored, nullptr, false);
            if (value.is_string()) {
                auto trimmed = utf8::trim(value.get_ref<const std::string&>());
                if (!trimmed.empty()) return std::string(trimmed);
            }
        }
    } catch (const std::exception&) {
        // Unreadable counts as not configured.
    }
    throw AppError::other(fmt::format("Codex delegation is enabled but no {} is configured.", name));
}

std::optional<Json> codex_delegation_decision(const db::Db& db, const TurnServices& services) {
    std::optional<db::PooledConn> conn;
    try {
        conn.emplace(db.write());
        auto stored = settings::get(**conn, "codex_auto_delegation");
        if (!stored) return std::nullopt;
        auto on = nlohmann::json::parse(*stored, nullptr, false);
        if (!on.is_boolean() || !on.get<bool>()) return std::nullopt;
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, std::string("codex delegation settings unreadable: ") + e.what());
        return std::nullopt;
    }
    auto model = read_delegation_setting(**conn, "codex_delegation_model", "model");
    auto effort = read_delegation_setting(**conn, "codex_delegation_effort", "effort");
    conn.reset();
    if (!contains(kDelegationModels, model))
        throw AppError::other(
            fmt::format("Codex delegation model \"{}\" is unavailable. Choose another model in Settings.", model));
    effort = codex_delegation_effort(model, effort);
    if (!services.codex_auth_configured || !services.codex_auth_configured())
        throw AppError::other("Codex delegation is enabled, but OpenAI is not signed in.");
    bool resolves = services.executable_resolves ? services.executable_resolves("codex") : on_path("codex");
    if (!resolves) throw AppError::other("Codex delegation is enabled, but the Codex runtime is unavailable.");
    Json object = Json::object();
    object["model"] = model;
    object["effort"] = effort;
    return object;
}

std::optional<Json> resolve_codex_delegation(const db::Db& db, const TurnServices& services,
                                             const std::optional<std::string>& provider) {
    if (provider && *provider != "claude") return std::nullopt;
    try {
        return codex_delegation_decision(db, services);
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw AppError::other(std::string("join: ") + e.what());
    }
}

}  // namespace klavora::agent_turns
