#include "src/agents/runtime_staging/startup.h"

#include "src/agents/agent_binaries/markers.h"
#include "src/agents/agent_binaries/register.h"
#include "src/agents/agent_skills/skills.h"
#include "src/agents/providers/credentials.h"
#include "src/agents/runtime_staging/staging.h"
#include "src/base/logging/logging.h"

#include <fmt/format.h>

#include <thread>

namespace klavora::runtime_staging {

namespace {
constexpr std::string_view kLogTarget = "klavora::runtime_staging";
}

void run_startup_steps(dispatch::Host& app, const std::string& resource_dir) {
    auto db_state = app.state().try_get<db::Db>();
    db::Db db = db_state ? *db_state : db::Db();
    auto sources = agent_binaries::default_sources(db, resource_dir);
    try {
        agent_binaries::write_for_resources(sources.app_data(), resource_dir);
        logging::debug(kLogTarget, "bin-source-markers refreshed");
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("bin-source-markers: {}", e.what()));
    }
    auto maintenance = app.state().try_get<Maintenance>();
    if (!maintenance) maintenance = std::make_shared<Maintenance>();  // joined when this call ends
    StartupLinks links;
    links.progress = agent_binaries::progress_to(app.events());
    links.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    auto keychain = app.state().try_get<keychain::Keychain>();
    auto state = app.state().try_get<providers::ProviderState>();
    if (keychain && state)
        links.codex_auth_configured = [credentials = providers::Credentials{db, keychain, state}] {
            return providers::codex_auth_configured(credentials);
        };
    stage_runtime_from_resources(sources, resource_dir, links, *maintenance);
    agent_skills::install_bundled_skills(resource_dir.empty() ? std::nullopt : std::optional<std::filesystem::path>(resource_dir));
}

}  // namespace klavora::runtime_staging
