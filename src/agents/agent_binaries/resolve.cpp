#include "src/agents/agent_binaries/resolve.h"

#include "src/agents/agent_binaries/runtime.h"
#include "src/agents/agent_binaries/store.h"

namespace klavora::agent_binaries {
namespace {

std::optional<AgentProvider> parse_quietly(std::string_view name) {
    try {
        return parse_provider(name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> custom_quietly(const Sources& sources, AgentProvider p) {
    try {
        return sources.custom_path ? sources.custom_path(p) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> resolve_agent_binary_path(const Sources& sources, std::string_view name) {
    auto p = parse_quietly(name);
    if (!p) return std::nullopt;
    if (auto custom = custom_quietly(sources, *p)) return custom;
    stdfs::path app_data;
    try {
        app_data = sources.app_data();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto link = link_path(app_data, *p);
    if (managed_agent_link_is_valid(app_data, *p, link) && bundled_managed_copy_is_current(sources, *p, link))
        return link.string();
    std::lock_guard lock(agent_provider_lock(*p));
    try {
        stage_agent_from_bundle_if_missing(sources, *p);
        if (managed_agent_link_is_valid(app_data, *p, link)) return link.string();
    } catch (const std::exception&) {
        // Fall back to the application's own copy as it is.
    }
    if (auto source = bundled_agent_source(sources, *p)) return source->string();
    return std::nullopt;
}

EnvSnapshot resolve_agent_binary_env_snapshot(const Sources& sources, std::string_view name) {
    auto p = parse_quietly(name);
    if (!p) return {};
    if (auto custom = custom_quietly(sources, *p)) return {custom, true};
    try {
        return {link_path(sources.app_data(), *p).string(), false};
    } catch (const std::exception&) {
        return {};
    }
}

std::string managed_path_prefix(const Sources& sources) { return bin_dir(sources.app_data()).string(); }

}  // namespace klavora::agent_binaries
